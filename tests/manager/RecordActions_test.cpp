// Deleting rows with their dependent rows, and copying relation and field
// definitions, through the main window's record actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include "manager/CopyFromDlg.h"
#include "manager/DataGrid.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// The enter handler is called directly because Qt sends no focus event to a widget whose window is
// not active, so setFocus alone might leave the window's actions on the previous grid.
void Focus(TSchemaEditor& e, const char* grid) {
    e.show();
    e.Grid(grid).setFocus();
    e.Databases_DBGridEnter(&e.Grid(grid));
}

std::string Count(ManagerSetup& s, const std::string& word, const std::string& where = "") {
    return s.Query("SELECT COUNT(*) FROM " + s.Table(word) + (where.empty() ? "" : " WHERE " + where));
}

TEST(RecordActions, DatabaseInUseIsNotDeleted) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "Databases_DBGrid");
    // No row was located before this, so the dataset still stands on the one it opened with, a
    // database that the sample schema uses.
    e.Action("DatabasesDeleteAction").trigger();
    ASSERT_EQ(s.Errors.size(), 1u);
    EXPECT_EQ(s.Errors[0], "Delete this databases from SCHEMADB first");
    // The refusal has to come before any prompt: a user must not confirm a deletion that is then
    // turned down.
    EXPECT_TRUE(s.Asked.empty());
    // A database that no schema uses goes after "Delete record?".
    e.DataSet("DatabasesQuery").LocateInt("DBID", 3);
    Focus(e, "Databases_DBGrid");
    // One answer serves one prompt. A second, unexpected prompt would get Cancel from the fixture
    // and the row would stay.
    s.Answers = {QMessageBox::Yes};
    e.Action("DatabasesDeleteAction").trigger();
    EXPECT_EQ(s.Asked.back(), "Delete record?");
    // The deletion is pending at this point; the count below is taken only after the commit and
    // finds two of the three sample databases.
    EXPECT_TRUE(e.Modified);
    e.Action("CommitAction").trigger();
    EXPECT_EQ(Count(s, "DATABASES"), "2");
}

// Target 2 is the only target of group 1, so deleting it would leave relations 1 and 2 without a
// group. That is why the prompt names the relations instead of asking "Delete record?".
TEST(RecordActions, LastTargetOfAGroupWithRelationsAsksForTheRelations) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "SchemaDB2_DBGrid1");
    // Refusing must leave no half-done work: nothing to commit, and both relations still in their
    // grid.
    s.Answers = {QMessageBox::No};
    e.Action("GroupDeleteAction").trigger();
    EXPECT_EQ(s.Asked.back(), "Delete all relations?");
    EXPECT_FALSE(e.Modified);
    EXPECT_EQ(e.Grid("Relations_DBGrid3").Model().rowCount(), 2);
    Focus(e, "SchemaDB2_DBGrid1");
    s.Answers = {QMessageBox::Yes};
    e.Action("GroupDeleteAction").trigger();
    // Errors.front() is evaluated only when the assertion fails, that is when the list has an
    // entry; on an empty list it would be undefined.
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_EQ(e.Grid("SchemaDB1_DBGrid1").Model().rowCount(), 0);  // the group is gone
    e.Action("CommitAction").trigger();
    // The counts need no WHERE because the sample's relations and fields all belong to the deleted
    // group.
    EXPECT_EQ(Count(s, "RELATIONS"), "0");
    EXPECT_EQ(Count(s, "FIELDS"), "0");
    EXPECT_EQ(Count(s, "SCHEMADB"), "1");  // the source row stays
}

TEST(RecordActions, SchemaDeleteCascades) {
    ManagerSetup s;
    s.AddSampleRows();
    // Schema 2 gets a single SCHEMADB row with GROUPID 0, its source, and therefore no target
    // group. Both rows are committed before the page is turned, so the test needs no Refresh.
    s.Exec({"INSERT INTO " + s.Table("SCHEMATA") + " (SCHEMAID, NAME, SCHEMATYPE) VALUES (2, 'Lonely', 0)",
            "INSERT INTO " + s.Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (2, 0, 1, 0)"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // A schema with groups asks about them.
    Focus(e, "Schema_DBGrid2");
    s.Answers = {QMessageBox::Yes};
    e.Action("SchemaDeleteAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_EQ(s.Asked.back(), "Delete all groups and relations?");
    // A schema without target groups asks only "Delete record?" and takes its
    // source row along.
    Focus(e, "Schema_DBGrid2");
    // After the first deletion the dataset should have moved on to schema 2. The assertion stops
    // the test before the next trigger could delete some other row.
    ASSERT_EQ(e.DataSet("SchemaQuery").FieldValue("NAME").AsString(), "Lonely");
    s.Answers = {QMessageBox::Yes};
    e.Action("SchemaDeleteAction").trigger();
    EXPECT_EQ(s.Asked.back(), "Delete record?");
    e.Action("CommitAction").trigger();
    for (const char* word : {"SCHEMATA", "SCHEMADB", "RELATIONS", "FIELDS"}) EXPECT_EQ(Count(s, word), "0") << word;
    // The cascade ends at the schema's own tables: the databases it referred to remain.
    EXPECT_EQ(Count(s, "DATABASES"), "3");
}

TEST(RecordActions, CopyFromMergesOnlyMissingRows) {
    ManagerSetup s;
    s.AddSampleRows();
    // Group 2 of the schema: relation 1 exists with field 1 only, relation 3 is its own.
    s.Exec({"INSERT INTO " + s.Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (1, 2, 2, 1)",
            "INSERT INTO " + s.Table("RELATIONS") +
                " (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, TARGETNAME) VALUES (1, 2, 1, 'ORDERS2', 'O2')",
            "INSERT INTO " + s.Table("RELATIONS") +
                " (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, TARGETNAME) VALUES (1, 2, 3, 'OWN', 'OWN')",
            "INSERT INTO " + s.Table("FIELDS") +
                " (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE) VALUES (1, 2, 1, 1, 'ID2', 1)"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // Makes group 2 the current group, so the relations grid and the dialog's preset ids refer to
    // the destination of the copy.
    e.DataSet("SchemaDB1Query").LocateInt("GROUPID", 2);
    Focus(e, "Relations_DBGrid3");
    // Stands in for running the dialog modally. The cast to a reference throws if the action opens
    // a different dialog.
    e.ExecDialog = [](QDialog& dialog) {
        auto& d = dynamic_cast<TCopyFromDlg&>(dialog);
        EXPECT_EQ(d.SchemaId->text(), "1");
        EXPECT_EQ(d.GroupId->text(), "2");
        // Relations are copied by the group, so a single relation cannot be chosen as the source
        // here.
        EXPECT_FALSE(d.RelationId->isEnabled());
        // The ids name the source: changing only the group from 2 to 1 copies from schema 1, group
        // 1 into schema 1, group 2.
        d.GroupId->setText("1");
        return static_cast<int>(QDialog::Accepted);
    };
    e.Action("RelationsCopyFromAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_TRUE(e.Modified);
    // Relations 1 and 3 were there and only 2 was missing, which makes three; relation 1 is
    // neither doubled nor overwritten.
    EXPECT_EQ(e.Grid("Relations_DBGrid3").Model().rowCount(), 3);
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT RELATIONNAME FROM " + s.Table("RELATIONS") + " WHERE GROUPID=2 AND RELATIONID=1"),
              "ORDERS2");
    EXPECT_EQ(s.Query("SELECT RELATIONNAME FROM " + s.Table("RELATIONS") + " WHERE GROUPID=2 AND RELATIONID=2"),
              "CUSTOMERS");
    // Field 2 of relation 1 joined the existing relation; its field 1 kept its name.
    EXPECT_EQ(s.Query("SELECT FIELDNAME FROM " + s.Table("FIELDS") + " WHERE GROUPID=2 AND RELATIONID=1 AND FIELDID=1"),
              "ID2");
    EXPECT_EQ(s.Query("SELECT FIELDNAME FROM " + s.Table("FIELDS") + " WHERE GROUPID=2 AND RELATIONID=1 AND FIELDID=2"),
              "NOTE");
    // Copying fields from the relation into itself adds nothing, so nothing waits for a commit.
    e.DataSet("RelationsQuery").LocateInt("RELATIONID", 1);
    Focus(e, "Fields_DBGrid4");
    e.ExecDialog = [](QDialog& dialog) {
        dynamic_cast<TCopyFromDlg&>(dialog).RelationId->setText("1");
        return static_cast<int>(QDialog::Accepted);
    };
    e.Action("FieldsCopyFromAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    // The flag was last true before the commit and the test has not reset it since, so this also
    // relies on CommitAction clearing it.
    EXPECT_FALSE(e.Modified);
    EXPECT_EQ(e.Grid("Fields_DBGrid4").Model().rowCount(), 2);
    // A value that is no integer fails before any statement.
    e.Modified = false;
    e.ExecDialog = [](QDialog& dialog) {
        dynamic_cast<TCopyFromDlg&>(dialog).RelationId->setText("x1");
        return static_cast<int>(QDialog::Accepted);
    };
    e.Action("FieldsCopyFromAction").trigger();
    // The list was asserted empty just above, so the one entry comes from the value "x1".
    ASSERT_EQ(s.Errors.size(), 1u);
    EXPECT_FALSE(e.Modified);
}

TEST(RecordActions, DoubleClickOnAnEmptyGridInserts) {
    ManagerSetup s;
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "Databases_DBGrid");
    // Without this flag the test would pass even if no dialog opened, because the checks inside
    // the lambda would simply not run.
    bool shown = false;
    e.ExecDialog = [&](QDialog& dialog) {
        shown = true;
        EXPECT_EQ(dialog.windowTitle(), "Database properties");
        return static_cast<int>(QDialog::Rejected);
    };
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The event goes to the viewport because a scroll area receives its mouse events there.
    // sendEvent delivers synchronously, so the dialog lambda has finished when it returns and the
    // event may live on the stack.
    QApplication::sendEvent(e.Grid("Databases_DBGrid").viewport(), &click);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(e.Modified);
}

}  // namespace
}  // namespace mirro::test
