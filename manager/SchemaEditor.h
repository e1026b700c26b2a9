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
// Size: the first start gives the window the width its grids want, as far as
// the screen allows, and each column of grids its share; the sizes the user
// then gives the window, its splitters and its grids' columns are kept in the
// manager's section of the settings file when the window closes
// (TWindowLayout) and shown again at the next start.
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
// The Statistics page follows the runs: while it is shown, the window
// watches the statistics rows (a cheap check every StatRefreshInterval ms,
// skipped while a dialog, a menu or an action is busy) and reads the page's
// data sets again, keeping their current rows, when a run (of any program)
// has changed them; it reads them again too when the page is shown and when
// the window becomes active.
//
// A record dialog whose OK meets a lost connection shows it as the window
// does (ShowException) and offers to open the database again at once; the
// dialog stays open with what the user typed, so that OK saves it then.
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

#include "manager/DialogSaving.h"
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
}  // namespace mirro

namespace mirro::man {

class TDataGrid;
class TDBNavigator;
class TMirroDataModule2;
class TTerminal;
class TWindowLayout;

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
    // Set by every action that writes in the shared transaction; cleared when
    // it is committed or rolled back (Commit, Rollback, the commit prompt),
    // so that the prompt asks only while something is uncommitted.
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
    // After a lost connection: asks whether to open the configuration
    // database again and does so (on the page that was shown); true when it
    // is open.
    bool OfferReconnect();
    // The saving of a dialog on the configuration database: errors shown by
    // ShowException, a closed database offered OfferReconnect.
    TDialogSaving WindowSaving();
    // The same for a dialog on another database's connection: its loss is
    // shown, and connect (which opens it again) is offered at once and when
    // OK meets it closed.
    TDialogSaving ConnectionSaving(TIBDatabase& database, const std::function<void()>& connect);

    // ---- statistics page
    static constexpr int StatRefreshInterval = 2000;
    QTimer& StatRefreshTimer() const { return *statRefreshTimer_; }
    // Reads the statistics data sets again, keeping their current rows.
    void RefreshStatistics();
    // The timer's check: reads the page again when the statistics rows changed.
    void StatRefreshTimerTimer();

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
    // Counts and record versions of the statistics tables: changes with every
    // row a run writes.
    std::string StatisticsFingerprint();
    bool StatisticsShown() const;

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
    // Edits the user environment values of a database and saves them on OK;
    // true when OK changed a row. With pending (the window's transaction on
    // the configuration database) the rows are read and written in it and
    // stay uncommitted; else they are committed at once (connect opens the
    // database's connection again after a loss).
    bool EditEnvironment(TIBDatabase& database, const std::string& prefix, const QString& caption,
                         TIBTransaction* pending, const std::function<void()>& connect = nullptr);

private:
    std::unique_ptr<TWindowLayout> layout_;  // the sizes the user gives the window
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
    QTimer* statRefreshTimer_ = nullptr;
    std::string statFingerprint_;
    int busy_ = 0;      // actions running
    int lostPage_ = 0;  // the page shown when the connection was lost
    QString hint_;
    bool destroying_ = false;
    bool creating_ = true;
};

}  // namespace mirro::man
