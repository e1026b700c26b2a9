// What OK of a record dialog refuses to save: an Index/ID change of a row that
// another user deleted meanwhile, a required field left empty and a number
// that is none. Each is told by a message that names the row's fate or the
// field, the dialog stays open, and nothing of the refused save lands in the
// tables.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "manager/DataGrid.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Replaces the text of an edit as a user does: select all, then type (or
// erase with Backspace when the text is empty).
void Retype(QLineEdit& edit, const QString& text) {
    edit.setFocus();
    edit.selectAll();
    if (text.isEmpty())
        QTest::keyClick(&edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(&edit, text);
}

QLineEdit& EditOf(QDialog& d, const char* name) {
    auto* edit = d.findChild<QLineEdit*>(name);
    if (edit == nullptr) throw std::runtime_error(std::string("no edit ") + name);
    return *edit;
}

// The row's Index/ID is changed in the dialog while another user deletes
// the row: free numbers and taken ones, in dialogs that refuse a taken
// number and in dialogs that shift the rows in between.
TEST(RecordSaving, AnIdChangeOfARowAnotherUserDeletedIsNotSaved) {
    struct Case {
        const char* action;
        const char* grid;
        const char* keyField;
        int key;
        const char* deleteWhere;  // the other user's delete, on the grid's table
        const char* table;
        const char* newId;
    };
    const std::vector<Case> cases{
        {"DatabasesEditAction", "Databases_DBGrid", "DBID", 3, "DBID=3", "DATABASES", "9"},
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", 2, "RELATIONID=2", "RELATIONS", "7"},
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", 2, "RELATIONID=2", "RELATIONS", "1"},
        {"FieldsEditAction", "Fields_DBGrid4", "FIELDID", 2, "FIELDID=2", "FIELDS", "5"},
        {"FieldsEditAction", "Fields_DBGrid4", "FIELDID", 2, "FIELDID=2", "FIELDS", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " to " + c.newId);
        ManagerSetup s;
        s.AddSampleRows();
        TSchemaEditor& e = *s.editor;
        s.ShowEditorPage();
        const std::string dataSet = e.Grid(c.grid).DataSet().Name();
        ASSERT_TRUE(e.DataSet("RelationsQuery").LocateInt("RELATIONID", 1));
        ASSERT_TRUE(e.DataSet(dataSet).LocateInt(c.keyField, c.key));
        s.FocusGrid(c.grid);
        std::vector<std::string> afterDelete;
        bool stayedOpen = false;
        e.ExecDialog = [&](QDialog& d) {
            s.Exec({"DELETE FROM " + s.Table(c.table) + " WHERE " + c.deleteWhere});
            afterDelete = s.ConfigRows();
            Retype(EditOf(d, c.keyField), c.newId);
            d.accept();
            stayedOpen = d.result() == QDialog::Rejected;
            return static_cast<int>(QDialog::Rejected);
        };
        e.Action(c.action).trigger();
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(s.Errors.size(), 1u);
        EXPECT_EQ(s.Errors[0], "Record not found: it was deleted meanwhile");
        // Nothing was moved or shifted: committing the window's transaction
        // leaves every row as the other user left it.
        e.Action("CommitAction").trigger();
        EXPECT_EQ(s.ConfigRows(), afterDelete);
    }
}

// Required fields emptied and numbers that are none: OK (or the "..."
// button that reads the options) names the field, the dialog stays open with
// the focus on the field, and the row is left as it was.
TEST(RecordSaving, AnEmptyRequiredFieldOrAWrongNumberNamesTheField) {
    struct Case {
        const char* action;
        const char* grid;
        const char* control;  // the edit retyped; nullptr: none
        const char* text;
        const char* button;  // clicked in place of OK; nullptr: OK
        const char* error;
    };
    const std::vector<Case> cases{
        {"RelationsEditAction", "Relations_DBGrid3", "OPTIONS", "", nullptr, "Field \"Options\" must have a value"},
        {"RelationsEditAction", "Relations_DBGrid3", "OPTIONS", "", "OPTIONSBtn",
         "Field \"Options\" must have a value"},
        {"RelationsEditAction", "Relations_DBGrid3", "OPTIONS", "x1", "OPTIONSBtn",
         "Field \"Options\": 'x1' is not a valid integer value"},
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", "", nullptr, "Field \"Index\" must have a value"},
        {"RelationsEditAction", "Relations_DBGrid3", "SYNCORDER", "first", nullptr,
         "Field \"Sync.order\": 'first' is not a valid integer value"},
        {"FieldsEditAction", "Fields_DBGrid4", "OPTIONS", "", nullptr, "Field \"Conflict options\" must have a value"},
        {"FieldsEditAction", "Fields_DBGrid4", "FIELDID", "99999999999", nullptr,
         "Field \"Index\": '99999999999' is not a valid integer value"},
        {"DatabasesEditAction", "Databases_DBGrid", "DBID", "abc", nullptr,
         "Field \"DBID\": 'abc' is not a valid integer value"},
        {"GroupEditAction", "SchemaDB2_DBGrid1", "SEPARATOR", "", nullptr, "Field \"Separator\" must have a value"},
        {"SchemaEditAction", "Schema_DBGrid2", "NAME", "", nullptr, "Field \"Name\" must have a value"},
        // A new target whose database was never chosen.
        {"GroupInsertAction", "SchemaDB2_DBGrid1", nullptr, "", nullptr, "Field \"Target database\" must have a value"},
    };
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    s.ShowEditorPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + (c.control != nullptr ? c.control : "") + " '" + c.text + "'");
        s.Errors.clear();
        ASSERT_TRUE(e.DataSet("RelationsQuery").LocateInt("RELATIONID", 1));
        s.FocusGrid(c.grid);
        const std::vector<std::string> before = s.ConfigRows();
        int depth = 0;
        bool nestedShown = false;
        bool stayedOpen = false;
        QString focused;
        e.ExecDialog = [&](QDialog& d) {
            if (depth > 0) {
                nestedShown = true;
                return static_cast<int>(QDialog::Rejected);
            }
            ++depth;
            d.show();
            if (c.control != nullptr) Retype(EditOf(d, c.control), c.text);
            if (c.button != nullptr) {
                d.findChild<QPushButton*>(c.button)->click();
            } else {
                d.accept();
                stayedOpen = d.result() == QDialog::Rejected;
                focused = d.focusWidget() != nullptr ? d.focusWidget()->objectName() : QString();
            }
            --depth;
            return static_cast<int>(QDialog::Rejected);
        };
        e.Action(c.action).trigger();
        ASSERT_EQ(s.Errors.size(), 1u);
        EXPECT_EQ(s.Errors[0], c.error);
        EXPECT_FALSE(nestedShown);
        if (c.button == nullptr) {
            EXPECT_TRUE(stayedOpen);
            if (c.control != nullptr) {
                EXPECT_EQ(focused.toStdString(), c.control);
            }
        }
        e.Action("CommitAction").trigger();
        EXPECT_EQ(s.ConfigRows(), before);
    }
}

// A save refused after the rows were renumbered (the relation's new name is
// longer than its column) takes the renumbering back: cancelled, the dialog
// leaves every row as it was.
TEST(RecordSaving, ARefusedSaveTakesItsRenumberingBack) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    s.ShowEditorPage();
    ASSERT_TRUE(e.DataSet("RelationsQuery").LocateInt("RELATIONID", 2));
    s.FocusGrid("Relations_DBGrid3");
    const std::vector<std::string> before = s.ConfigRows();
    bool stayedOpen = false;
    e.ExecDialog = [&](QDialog& d) {
        Retype(EditOf(d, "RELATIONID"), "1");
        Retype(EditOf(d, "RELATIONNAME"), QString(101, 'N'));
        d.accept();
        stayedOpen = d.result() == QDialog::Rejected;
        return static_cast<int>(QDialog::Rejected);
    };
    e.Action("RelationsEditAction").trigger();
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(s.Errors.size(), 1u);
    EXPECT_NE(s.Errors[0].find("truncation"), std::string::npos) << s.Errors[0];
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.ConfigRows(), before);
}

}  // namespace
}  // namespace mirro::test
