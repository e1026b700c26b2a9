// The main window on a live configuration database: start-up, grids with
// their master/detail chain, sorting, action enabling, search, status, the
// commit and rollback prompts, the sizes kept for the next start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "db/IBDatabase.h"
#include "host/ConfigIni.h"
#include "manager/DBNavigator.h"
#include "manager/DataGrid.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/SortDlg.h"
#include "manager/Terminal.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using man::TDataGrid;
using man::TSchemaEditor;

std::vector<std::string> Column(const TDataGrid& grid, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid.Model().rowCount(); ++row)
        texts.push_back(grid.Model().CellText(row, column).toStdString());
    return texts;
}

void Focus(TSchemaEditor& editor, const std::string& grid) {
    editor.Grid(grid).setFocus();
    editor.Databases_DBGridEnter(&editor.Grid(grid));
}

void Key(QWidget& target, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
}

TEST(SchemaEditor, StartsClosedOnTheLogPage) {
    ManagerSetup s("", false);
    TSchemaEditor& e = *s.editor;
    EXPECT_EQ(e.windowTitle(), "Mirrovan Manager");
    EXPECT_EQ(e.PageControl1().currentIndex(), 0);
    EXPECT_FALSE(e.Module().IBCfgDB().Connected());
    for (const char* name : {"CommitAction", "RollbackAction", "CloseDatabaseAction"})
        EXPECT_FALSE(e.Action(name).isEnabled()) << name;
    for (const char* name : {"OpenDatabaseAction", "CreateDatabaseAction"})
        EXPECT_TRUE(e.Action(name).isEnabled()) << name;
    // Every action with a category waits for a grid.
    EXPECT_FALSE(e.Action("DatabasesSortAction").isEnabled());
    EXPECT_EQ(e.StatusText(), "");
}

// A configuration database that cannot be reached: the error is shown, the
// window stays closed on the Log page, and it closes without a prompt.
TEST(SchemaEditor, UnreachableConfigurationDatabaseKeepsTheWindowClosed) {
    TMemIniFile& ini = ConfigIni();
    for (const std::string& section : ini.ReadSections()) ini.EraseSection(section);
    ini.WriteString(ConfigDatabaseSection(), "DatabaseName", "localhost:/nonexistent-dir/none.fdb");
    ini.WriteString(SectionPrefix, "DBLog.FileName", "/dev/null");
    std::vector<std::string> errors;
    {
        TSchemaEditor e;
        e.ShowError = [&](const QString& text) { errors.push_back(text.toStdString()); };
        e.Action("OpenDatabaseAction").trigger();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_FALSE(e.Module().IBCfgDB().Connected());
        EXPECT_EQ(e.PageControl1().currentIndex(), 0);
        EXPECT_TRUE(e.Action("OpenDatabaseAction").isEnabled());
        EXPECT_FALSE(e.Action("CommitAction").isEnabled());
        e.PageControl1().setCurrentIndex(1);  // showing a page connects, and fails the same way
        EXPECT_EQ(errors.size(), 2u);
        EXPECT_FALSE(e.Module().IBCfgDB().Connected());
        EXPECT_TRUE(e.close());
    }
}

TEST(SchemaEditor, GridsFollowTheMasterDetailChain) {
    ManagerSetup s("CFG_");
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.PageControl1().setCurrentIndex(1);
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_TRUE(e.Module().IBCfgDB().Connected());
    EXPECT_TRUE(e.Action("CommitAction").isEnabled());
    EXPECT_FALSE(e.Action("OpenDatabaseAction").isEnabled());
    EXPECT_EQ(Column(e.Grid("Databases_DBGrid"), 1),
              (std::vector<std::string>{"Alpha source", "beta target", "Abacus text"}));
    EXPECT_EQ(Column(e.Grid("Schema_DBGrid2"), 3), (std::vector<std::string>{"Alpha source"}));
    // A replication schema lists its target groups only.
    EXPECT_EQ(Column(e.Grid("SchemaDB1_DBGrid1"), 0), (std::vector<std::string>{"1"}));
    EXPECT_EQ(Column(e.Grid("SchemaDB1_DBGrid1"), 1), (std::vector<std::string>{"1 database(s)"}));
    EXPECT_EQ(Column(e.Grid("SchemaDB2_DBGrid1"), 1), (std::vector<std::string>{"beta target"}));
    EXPECT_EQ(Column(e.Grid("Relations_DBGrid3"), 1), (std::vector<std::string>{"ORDERS", "CUSTOMERS"}));
    EXPECT_EQ(Column(e.Grid("Fields_DBGrid4"), 1), (std::vector<std::string>{"ID", "NOTE"}));
    EXPECT_EQ(Column(e.Grid("Fields_DBGrid4"), 4), (std::vector<std::string>{"N", "Y"}));
    // Moving to the second relation shows its (no) fields.
    e.DataSet("RelationsQuery").SetRecNo(1);
    EXPECT_EQ(e.Grid("Fields_DBGrid4").Model().rowCount(), 0);
    EXPECT_EQ(e.StatusText().toStdString(), s.Name());
    // State pictures: DBTYPE 0/1, field type 1 and 3.
    auto icon = [](TDataGrid& g, int row, int column) {
        return g.Model().data(g.Model().index(row, column), Qt::DecorationRole).isValid();
    };
    EXPECT_TRUE(icon(e.Grid("Databases_DBGrid"), 0, 2));
    EXPECT_FALSE(icon(e.Grid("Databases_DBGrid"), 0, 1));
    // A record-history schema shows only its source row and hides the target columns.
    s.Exec({"INSERT INTO " + s.Table("SCHEMATA") + " (SCHEMAID, NAME, SCHEMATYPE) VALUES (2, 'History', 1)",
            "INSERT INTO " + s.Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (2, 0, 1, 0)"});
    e.DataSet("SchemaQuery").Refresh();
    e.DataSet("SchemaQuery").SetRecNo(1);
    EXPECT_EQ(Column(e.Grid("SchemaDB1_DBGrid1"), 0), (std::vector<std::string>{"0"}));
    EXPECT_FALSE(e.Grid("SchemaDB2_DBGrid1").isEnabled());
    EXPECT_TRUE(e.Grid("Relations_DBGrid3").isColumnHidden(2));
    e.DataSet("SchemaQuery").SetRecNo(0);
    EXPECT_TRUE(e.Grid("SchemaDB2_DBGrid1").isEnabled());
    EXPECT_FALSE(e.Grid("Relations_DBGrid3").isColumnHidden(2));
}

TEST(SchemaEditor, SortOrderComesFromTheIniAndTheDialog) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    ConfigIni().WriteString(ProgramSection(), "Sort.4", "2,*1,*5");
    e.PageControl1().setCurrentIndex(1);
    EXPECT_EQ(Column(e.Grid("Relations_DBGrid3"), 1), (std::vector<std::string>{"CUSTOMERS", "ORDERS"}));
    // The dialog: Name first, marked, then Id.
    e.ExecDialog = [](QDialog& d) {
        auto& dialog = dynamic_cast<man::TSortDlg&>(d);
        EXPECT_EQ(dialog.SortValue(), "*1,*0,2,3");
        dialog.SetColumns("Id,Name,Type,File name", "*1,0");
        return static_cast<int>(QDialog::Accepted);
    };
    Focus(e, "Databases_DBGrid");
    ConfigIni().WriteString(ProgramSection(), "Sort.1", "*1,*0");
    ASSERT_TRUE(e.Action("DatabasesSortAction").isEnabled());
    e.Action("DatabasesSortAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_EQ(ConfigIni().ReadString(ProgramSection(), "Sort.1", ""), "*1,0,2,3");
    EXPECT_EQ(Column(e.Grid("Databases_DBGrid"), 1),
              (std::vector<std::string>{"Abacus text", "Alpha source", "beta target"}));
    // Cancel changes nothing.
    e.ExecDialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    e.Action("DatabasesSortAction").trigger();
    EXPECT_EQ(ConfigIni().ReadString(ProgramSection(), "Sort.1", ""), "*1,0,2,3");
}

TEST(SchemaEditor, ActionsFollowTheFocusedGrid) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.show();
    e.PageControl1().setCurrentIndex(1);
    e.DataSet("RelationsQuery").SetRecNo(1);  // a relation without fields
    Focus(e, "Fields_DBGrid4");
    EXPECT_TRUE(e.Action("FieldsInsertAction").isEnabled());
    EXPECT_FALSE(e.Action("FieldsEditAction").isEnabled());
    EXPECT_FALSE(e.Action("DatabasesInsertAction").isEnabled());
    EXPECT_EQ(e.ToolButton("Prefix_Insert_ToolButton").defaultAction(), &e.Action("FieldsInsertAction"));
    EXPECT_EQ(e.DBNavigator1().DataSet(), &e.DataSet("FieldsQuery"));
    // An empty group: relation grid empty enables Insert and Copy from, not Edit and Delete.
    s.Exec({"DELETE FROM " + s.Table("FIELDS"), "DELETE FROM " + s.Table("RELATIONS")});
    e.DataSet("SchemaDB1Query").Refresh();
    Focus(e, "Relations_DBGrid3");
    EXPECT_TRUE(e.Action("RelationsInsertAction").isEnabled());
    EXPECT_TRUE(e.Action("RelationsCopyFromAction").isEnabled());
    EXPECT_FALSE(e.Action("RelationsEditAction").isEnabled());
    EXPECT_FALSE(e.Action("RelationsDeleteAction").isEnabled());
    Focus(e, "Fields_DBGrid4");
    for (const char* name : {"FieldsInsertAction", "FieldsEditAction", "FieldsDeleteAction", "FieldsCopyFromAction"})
        EXPECT_FALSE(e.Action(name).isEnabled()) << name;
    EXPECT_TRUE(e.Action("FieldsSortAction").isEnabled());
    // The statistics page binds its own buttons.
    e.PageControl1().setCurrentIndex(2);
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    Focus(e, "Statistics_Schema");
    EXPECT_EQ(e.ToolButton("Prefix_Sort_ToolButton").defaultAction(), &e.Action("StatSortSchemaAction"));
    EXPECT_TRUE(e.Action("StatSortSchemaAction").isEnabled());
    Focus(e, "Statistics_Group");
    EXPECT_FALSE(e.ToolButton("Prefix_Sort_ToolButton").isEnabled());
    // The context menus copy the main menu's items.
    QMenu popup;
    e.FillPopupFromMenu(e.Menu("Relation"), popup);
    EXPECT_EQ(popup.actions().size(), e.Menu("Relation").actions().size());
}

TEST(SchemaEditor, IncrementalSearchMovesByPrefixIgnoringCase) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.show();
    e.PageControl1().setCurrentIndex(1);
    TDataGrid& grid = e.Grid("Databases_DBGrid");
    Focus(e, "Databases_DBGrid");
    grid.setCurrentIndex(grid.Model().index(0, 1));  // the NAME column
    Key(grid, Qt::Key_A, "a");
    Key(grid, Qt::Key_B, "b");
    EXPECT_EQ(e.SearchText, "ab");
    EXPECT_EQ(e.DataSet("DatabasesQuery").RecNo(), 2);  // "Abacus text"
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(e.StatusText(), "ab");
    Key(grid, Qt::Key_Z, "z");  // matches nothing
    EXPECT_EQ(e.SearchText, "ab");
    EXPECT_EQ(e.DataSet("DatabasesQuery").RecNo(), 2);
    Key(grid, Qt::Key_Tab);
    EXPECT_EQ(e.SearchText, "a");
    EXPECT_TRUE(e.IncSearchTimer().isActive());
    Key(grid, Qt::Key_L, "L");
    EXPECT_EQ(e.DataSet("DatabasesQuery").RecNo(), 0);  // "Alpha source"
    e.IncSearchTimerTimer();                            // what the timer does after 3000 ms
    EXPECT_EQ(e.SearchText, "");
    EXPECT_FALSE(e.IncSearchTimer().isActive());
    EXPECT_EQ(e.StatusText().toStdString(), s.Name());
    Key(grid, Qt::Key_B, "B");
    Key(grid, Qt::Key_Escape);
    EXPECT_EQ(e.SearchText, "");
    EXPECT_EQ(e.DataSet("DatabasesQuery").RecNo(), 1);
}

TEST(SchemaEditor, CommitRollbackAndTheModifiedFlag) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // Rollback without changes asks nothing and reopens the page.
    e.Action("RollbackAction").trigger();
    EXPECT_TRUE(s.Asked.empty());
    EXPECT_EQ(e.Grid("Databases_DBGrid").Model().rowCount(), 3);
    // A change in the shared transaction, then No to "Commit changes?".
    e.DataSet("DatabasesQuery").SetRecNo(2);
    e.DataSet("DatabasesQuery").Delete();
    e.Modified = true;
    s.Answers = {QMessageBox::No};
    EXPECT_TRUE(e.AskCommit());
    EXPECT_EQ(s.Asked.back(), "Commit changes?");
    EXPECT_FALSE(e.Modified);  // rolled back: nothing is left to commit
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("DATABASES")), "3");
    s.Asked.clear();
    EXPECT_TRUE(e.AskCommit());
    EXPECT_TRUE(s.Asked.empty());
    // Cancel stops the caller (as if a change were pending).
    e.Modified = true;
    s.Answers = {QMessageBox::Cancel};
    e.Action("CloseDatabaseAction").trigger();
    EXPECT_TRUE(e.Module().IBCfgDB().Connected());
    // Rollback asks when modified; No keeps everything.
    s.Answers = {QMessageBox::No};
    e.Action("RollbackAction").trigger();
    EXPECT_EQ(s.Asked.back(), "Rollback all configuration changes. Are you sure?");
    EXPECT_TRUE(e.Modified);
    // A deletion committed with Commit lands in the table.
    e.DataSet("DatabasesQuery").Refresh();
    e.DataSet("DatabasesQuery").SetRecNo(2);
    e.DataSet("DatabasesQuery").Delete();
    e.Action("CommitAction").trigger();
    EXPECT_FALSE(e.Modified);
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("DATABASES")), "2");
    // Closing the database goes back to the Log page.
    e.Action("CloseDatabaseAction").trigger();
    EXPECT_FALSE(e.Module().IBCfgDB().Connected());
    EXPECT_EQ(e.PageControl1().currentIndex(), 0);
    EXPECT_TRUE(e.Action("OpenDatabaseAction").isEnabled());
    EXPECT_FALSE(e.Action("CommitAction").isEnabled());
    // The log page saw the connection come and go.
    ASSERT_TRUE(PumpUntil([&] {
        return e.DBLog().toPlainText().contains("Cfg connected") &&
               e.DBLog().toPlainText().contains("Cfg disconnected");
    })) << e.DBLog().toPlainText().toStdString();
}

// The first size fits the screen; closing without a change writes nothing
// to the settings file; the size, a column width and a splitter the user
// changed are there again at the next start.
TEST(SchemaEditor, KeepsTheSizesTheUserGaveForTheNextStart) {
    ManagerSetup s;
    s.AddSampleRows();
    const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
    auto keys = [] {
        std::vector<std::string> names;
        for (const std::string& key : ConfigIni().ReadSection(ProgramSection()))
            if (key.rfind("Window.", 0) == 0 || key.rfind("Columns.", 0) == 0 || key.rfind("Splitter.", 0) == 0)
                names.push_back(key);
        return names;
    };
    {
        TSchemaEditor& e = *s.editor;
        EXPECT_LE(e.width(), free.width());
        EXPECT_LE(e.height(), free.height());
        EXPECT_GE(e.width(), std::min(900, free.width()));
        s.ShowEditorPage();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
        e.close();
        EXPECT_EQ(keys(), std::vector<std::string>{});
    }
    int sourceWidth = 0;
    QList<int> parts;
    {
        TSchemaEditor& e = *s.editor;
        e.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
        e.resize(e.width() - 40, e.height() - 30);
        TDataGrid& relations = e.Grid("Relations_DBGrid3");
        sourceWidth = relations.columnWidth(1) + 37;
        relations.setColumnWidth(1, sourceWidth);
        // The user drags the handle between the first two columns of grids.
        auto* columns = e.findChild<QSplitter*>("EditorColumns");
        ASSERT_NE(columns, nullptr);
        QSplitterHandle* handle = columns->handle(1);
        const QPoint middle = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle + QPoint(25, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(25, 0));
        parts = columns->sizes();
        const QSize size = e.size();
        e.close();
        EXPECT_EQ(keys(),
                  (std::vector<std::string>{"Window.Size", "Splitter.EditorColumns", "Columns.Relations_DBGrid3"}));
        s.editor.reset();
        s.editor = std::make_unique<TSchemaEditor>();
        EXPECT_EQ(s.editor->size(), size);
    }
    TSchemaEditor& e = *s.editor;
    EXPECT_EQ(e.Grid("Relations_DBGrid3").columnWidth(1), sourceWidth);
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    e.PageControl1().setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(e.findChild<QSplitter*>("EditorColumns")->sizes(), parts);
}

}  // namespace
}  // namespace mirro::test
