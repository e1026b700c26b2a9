#pragma once
// TSchemaEditor: the manager's only window ("Mirrovan Manager"). Pages: "Log"
// (the terminal view DBLog), "Schema editor" (six linked grids over the
// configuration tables) and "Statistics" (three grids over the statistics
// counters). All grids are read-only; rows change only through the window's
// actions, inside the one shared transaction IBTransaction whose changes stay
// pending (Modified) until the user commits or rolls back.
//
// Start-up creates the manager's data module, shows the Log page and reads
// the settings; the configuration database is connected on demand ("Open
// database", showing another page, opening any data set).
//
// Data sets: the nine TGridDataSet objects of the configuration grids; their
// statement templates are expanded at the first open and the ORDER BY tail is
// rebuilt at every open from "Sort.<Tag>" of the manager section.
//
// Action enabling: an action with a category is enabled when the focused
// grid's name prefix equals its category on the Schema editor page (or both
// are "Statistics" on the Statistics page) and its Tag is 0 or matches the
// grid's flags (1: a current record, 2: a record may be added); the tool bar's
// "Prefix_" buttons and the record navigator follow the focused grid.
//
// Prompts and the error display go through Ask and ShowError, and modal
// dialogs through ExecDialog, so that they can be answered without a user.
// No error leaves an action or an event handler of the window: each is shown
// and the window stays usable. Everything runs on the GUI thread.
#include <QMainWindow>
#include <QMessageBox>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manager/GridDataSet.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace mirro {
class TIBDatabase;
class TIBTransaction;
}

namespace mirro::man {

class TDataGrid;
class TDBNavigator;
class TMirroDataModule2;
class TTerminal;

class TSchemaEditor : public QMainWindow {
    Q_OBJECT
public:
    explicit TSchemaEditor(QWidget* parent = nullptr);
    ~TSchemaEditor() override;

    // ---- components
    TTerminal& DBLog() const { return *dbLog_; }
    TMirroDataModule2& Module() const { return *module_; }
    TIBTransaction& IBTransaction() const { return *transaction_; }
    QTabWidget& PageControl1() const { return *pageControl_; }
    TGridDataSet& DataSet(const std::string& name) const;
    TDataGrid& Grid(const std::string& name) const;
    QAction& Action(const std::string& name) const;
    QToolButton& ToolButton(const std::string& name) const;
    // Binds a tool bar button to an action in place of the one it had.
    static void BindToolButton(QToolButton& button, QAction& action);
    TDBNavigator& DBNavigator1() const { return *navigator_; }
    QMenu& Menu(const std::string& name) const;
    QString StatusText() const;

    // ---- state
    int KeyLength = 255;
    bool Modified = false;
    std::string SearchText;

    // ---- hooks (default: message boxes and modal execution)
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        Ask;
    std::function<void(const QString& text)> ShowError;
    std::function<int(QDialog& dialog)> ExecDialog;
    // The backup file chosen to write (save) or to restore; "" when cancelled.
    std::function<QString(bool save)> ChooseBackupFile;

    // ---- start-up, templates, sorting
    void LoadManagerSettings();
    void DatabasesQueryBeforeOpen(TGridDataSet& dataSet);
    void EditSortOrder(TGridDataSet& dataSet);
    static std::string SortKey(int tag);

    // ---- behaviour
    void Databases_DBGridEnter(QWidget* control);
    void PageControl1Change();
    void OpenDatabaseActionExecute();
    void CloseDatabaseActionExecute();
    void CommitActionExecute();
    void RollbackActionExecute();
    // False when the user cancelled (the caller's following steps must not run).
    bool AskCommit();
    void ConfigDatabaseAfterDisconnect();
    void ShowStatus();
    // Incremental search: a key of a grid; true when consumed.
    bool GridKey(TDataGrid& grid, int key, const QString& text, Qt::KeyboardModifiers modifiers);
    void IncSearchTimerTimer();
    QTimer& IncSearchTimer() const { return *incSearchTimer_; }
    void FillPopupFromMenu(QMenu& menu, QMenu& popup);

    // ---- record actions
    bool ConfirmDelete();
    void DeleteAllRecords(TGridDataSet& dataSet);
    TVariant GetSQLValue(const std::string& sql);
    // Runs an action's work and shows an error it raises (ShowException).
    void RunAction(const std::function<void()>& work);
    // Shows an error. A lost connection to the configuration database (the
    // server shut the attachment down, the network failed) also drops the
    // connection, whose uncommitted changes are gone with it, and offers to
    // open the database again.
    void ShowException(const std::exception& error);
    // ShowException of an error raised in an event handler, from the event
    // loop once the event is done.
    void ReportLater(std::exception_ptr error);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    void CreateDataSets();
    void CreateActions();
    void CreateMenus();
    void CreatePages();
    void CreateToolBar();
    void FormCreate();
    QAction* AddAction(const std::string& name, const QString& caption, const std::string& category, int tag,
                       const QKeySequence& shortcut, const QString& hint, std::function<void()> execute);
    TGridDataSet& AddDataSet(const std::string& name, int tag, const std::string& master, const std::string& select,
                             const std::string& deleteSql, const std::string& modify);
    TDataGrid* AddGrid(const std::string& name, const std::string& dataSet, const std::string& popupMenu,
                       std::vector<struct TGridColumn> columns);
    void SetupGridIcons(TDataGrid& grid);
    void DataSource1DataChange();
    void DataSource2DataChange();
    void EndSearch();
    void EnableConnectionActions(bool connected);

    // record actions (SchemaEditorRecords.cpp)
    void CreateRecordActions();
    void DatabasesDelete();
    void SchemaDelete();
    void GroupDelete();
    void RelationsDelete();
    void FieldsDelete();
    void FieldsCopyFrom();
    void RelationsCopyFrom();
    void RecordDialog(const std::string& action);
    void GridDblClick(TDataGrid& grid);
    void InstallBeforeDelete();

    // administration actions (SchemaEditorAdmin.cpp)
    void CreateAdminActions();
    QString lastBackupFile_;

public:
    // Edits the user environment values of a database; true on OK.
    bool EditEnvironment(TIBDatabase& database, const std::string& prefix, const QString& caption);

private:

    std::unique_ptr<TMirroDataModule2> module_;
    TTerminal* dbLog_ = nullptr;
    std::unique_ptr<TIBTransaction> transaction_;
    std::vector<std::unique_ptr<TGridDataSet>> dataSets_;
    std::map<std::string, TDataGrid*> grids_;
    std::vector<QAction*> actionList_;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    std::map<std::string, QToolButton*> toolButtons_;
    QTabWidget* pageControl_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    TDBNavigator* navigator_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    QTimer* incSearchTimer_ = nullptr;
    QString hint_;
    bool destroying_ = false;
    bool creating_ = true;
};

}  // namespace mirro::man
