// Every record dialog on a UTF8 configuration database, opened on a row that
// holds values off the beaten track (plug-in names no list offers, 'Y'
// flags, scrambled passwords, odd options): the controls show the row, and
// saving after one edit stores the edited column and every other column
// exactly as it was read.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

#include "manager/DataGrid.h"
#include "manager/SchemaDialogs.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Searches nested widgets too, so a control inside the "Offline" group box is found from the
// dialog. It throws the missing name instead of handing out a null pointer.
template <typename T>
T& Find(QWidget& d, const char* name) {
    T* w = d.findChild<T*>(name);
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

bool Checked(QDialog& d, const char* name) { return Find<QCheckBox>(d, name).isChecked(); }
// For an editable box this is the text in its edit line, so a name that is not in the list is
// returned as well.
std::string Combo(QDialog& d, const char* name) { return Find<QComboBox>(d, name).currentText().toStdString(); }

// One dialog's case seen from both sides: action, grid, dataset and key lead the window to the
// row, while table and condition let SQL find the same row without the window.
struct RoundTrip {
    const char* action;
    const char* grid;
    const char* dataSet;
    const char* keyField;
    int key;
    std::string table;
    std::string rowCondition;
    std::vector<std::string> setup;  // SET clauses for the row
    const char* firstField;          // the control that has the focus when shown
    // Serves as the control's object name and as the column name in the expected row, so the two
    // must be equal.
    const char* edited;              // the control the user edits
    const char* typed;
    // Runs once the dialog is visible and before anything is edited, so it sees the values as they
    // were loaded.
    std::function<void(QDialog&)> shows;
};

// All rows are prepared before the page is opened, then each dialog is run and committed in turn.
// The comparison covers the whole row, so a dialog that drops or rewrites a column it does not
// show fails here.
TEST(RecordRoundTrip, EveryDialogKeepsWhatItReadOnUtf8) {
    const std::vector<RoundTrip> cases{
        {"DatabasesEditAction",
         "Databases_DBGrid",
         "DatabasesQuery",
         "DBID",
         1,
         "DATABASES",
         "DBID=1",
         {"SQLDIALECT=1", "CHARSET='UTF8'", "ADMINUSER='BOSS'", "ADMINPSW='~0123abcd'", "ADMINROLE='RDB$ADMIN'",
          "OBJPREFIX='X$'", "CUSTOMFIELDS='DUMMY INTEGER'", "COMMENT='old'"},
         "DBID",
         "COMMENT",
         "new",
         [](QDialog& d) {
             EXPECT_EQ(Combo(d, "CHARSET"), "UTF8");
             EXPECT_EQ(Combo(d, "SQLDIALECT"), "1");
             EXPECT_EQ(Find<QLineEdit>(d, "OBJPREFIX").text().toStdString(), "X$");
         }},
        {"SchemaEditAction",
         "Schema_DBGrid2",
         "SchemaQuery",
         "SCHEMAID",
         1,
         "SCHEMATA",
         "SCHEMAID=1",
         {"S_KEEP='Y'", "S_INSERT=5", "S_ERROR=2", "S_MSEC=70", "COMMENT='old'"},
         "SCHEMAID",
         "COMMENT",
         "new",
         [](QDialog& d) { EXPECT_TRUE(Checked(d, "S_KEEP")); }},
        {"SchemaSourceAction",
         "Schema_DBGrid2",
         "SchemaQuery",
         "SCHEMAID",
         1,
         "SCHEMADB",
         "SCHEMAID=1 AND GROUPID=0",
         {"DISABLED='Y'", "REPLUSER='R2'", "REPLROLE='RR'", "REPLPSW='~00aa'", "SEPARATOR=7", "COMMENT='old'"},
         "DBID",
         "COMMENT",
         "new",
         [](QDialog& d) {
             EXPECT_TRUE(Checked(d, "DISABLED"));
             EXPECT_EQ(Combo(d, "DBID"), "Alpha source");
         }},
        {"GroupEditAction",
         "SchemaDB2_DBGrid1",
         "SchemaDB2Query",
         "DBID",
         2,
         "SCHEMADB",
         "SCHEMAID=1 AND GROUPID=1",
         {"DISABLED='Y'", "DBMASK=4", "OFFDBID=3", "OFFTRANSFER='netdir2'", "OFFENCODER='gzip'",
          "OFFPARAMS='netdir.Path=/x'", "SEPARATOR=9", "COMMENT='old'"},
         "DBID",
         "COMMENT",
         "new",
         [](QDialog& d) {
             EXPECT_TRUE(Checked(d, "DISABLED"));
             EXPECT_EQ(Combo(d, "OFFTRANSFER"), "netdir2");
             EXPECT_EQ(Combo(d, "OFFENCODER"), "gzip");
             // The stored mask 4 is shown as eight hexadecimal digits.
             EXPECT_EQ(Combo(d, "DBMASK"), "$00000004");
             // OFFDBID holds the number 3; the box shows that database's name.
             EXPECT_EQ(Combo(d, "OFFDBID"), "Abacus text");
             // The offline controls sit inside their group box; the group id
             // of an existing group looks read-only.
             auto& offline = Find<QGroupBox>(d, "Offline");
             // The search starts at the group box and not at the dialog, so a control placed
             // outside the box would not be found.
             for (const char* name : {"OFFDBID", "OFFTRANSFER", "OFFENCODER", "OFFPARAMS"})
                 EXPECT_NE(offline.findChild<QWidget*>(name), nullptr) << name;
             auto& groupId = Find<QLineEdit>(d, "GroupId");
             EXPECT_TRUE(groupId.isReadOnly());
             // A field whose background equals the window's colour no longer looks like one that
             // takes input.
             EXPECT_EQ(groupId.palette().color(QPalette::Base), groupId.palette().color(QPalette::Window));
         }},
        {"RelationsEditAction",
         "Relations_DBGrid3",
         "RelationsQuery",
         "RELATIONID",
         1,
         "RELATIONS",
         "SCHEMAID=1 AND GROUPID=1 AND RELATIONID=1",
         {"TARGETTYPE='P'", "DISABLED='Y'", "S_KEEP='Y'", "OPTIONS=3", "CONDITION='ID>1'", "SYNCACTIONS='$5:\"\":\"\"'",
          "SYNCORDER=7", "S_UPDATE=4", "COMMENT='old'"},
         "RELATIONID",
         "COMMENT",
         "new",
         [](QDialog& d) {
             // The column holds only the letter "P"; the box must find the list entry that belongs
             // to it.
             EXPECT_EQ(Combo(d, "TARGETTYPE"), "P..stored procedure");
             EXPECT_TRUE(Checked(d, "DISABLED"));
             EXPECT_TRUE(Checked(d, "S_KEEP"));
         }},
        {"FieldsEditAction",
         "Fields_DBGrid4",
         "FieldsQuery",
         "FIELDID",
         2,
         "FIELDS",
         "SCHEMAID=1 AND GROUPID=1 AND RELATIONID=1 AND FIELDID=2",
         {"FIELDTYPE=2", "OPTIONS=515", "TARGETNAME='NOTE'"},
         "FIELDID",
         "TARGETNAME",
         "NOTE_T",
         [](QDialog& d) {
             EXPECT_EQ(Combo(d, "FIELDTYPE"), "2..foreign/required field");
             EXPECT_EQ(Find<QLineEdit>(d, "OPTIONS").text().toStdString(), "515");
         }},
    };
    ManagerSetup s("", true, "UTF8");
    // Makes sure that the database really is UTF8, or the test would prove nothing about it. TRIM
    // is needed because the system column is padded with blanks.
    ASSERT_EQ(s.Query("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "UTF8");
    s.AddSampleRows();
    for (const RoundTrip& c : cases) {
        std::string set;
        for (const std::string& item : c.setup) set += (set.empty() ? "" : ", ") + item;
        // The group's row condition names no database, so DBID=2 is added to touch the one target
        // that the dialog will open. The source row shares the table but is already unique through
        // GROUPID=0.
        s.Exec({"UPDATE " + s.Table(c.table) + " SET " + set + " WHERE " + c.rowCondition +
                (c.table == "SCHEMADB" && std::string(c.dataSet) == "SchemaDB2Query" ? " AND DBID=2" : "")});
    }
    TSchemaEditor& e = *s.editor;
    e.show();
    e.PageControl1().setCurrentIndex(1);
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string select = "SELECT * FROM " + s.Table(c.table) + " WHERE " + c.rowCondition +
                                   (std::string(c.action) == "GroupEditAction" ? " AND DBID=2" : "");
        // Read immediately before the dialog opens, so changes committed by earlier cases are part
        // of the starting point.
        const std::map<std::string, std::string> before = s.Row(select);
        ASSERT_FALSE(before.empty());
        // Only the case's own dataset is positioned. The fields case needs relation 1 to be
        // current, which is how the relations case before it leaves things, so the order of the
        // cases matters.
        ASSERT_TRUE(e.DataSet(c.dataSet).LocateInt(c.keyField, c.key));
        e.Grid(c.grid).setFocus();
        e.Databases_DBGridEnter(&e.Grid(c.grid));
        bool shown = false;
        e.ExecDialog = [&](QDialog& d) {
            shown = true;
            d.show();
            // Asks the dialog for its own focus widget, which does not require the window to be
            // active as the application-wide focus would.
            QWidget* focus = d.focusWidget();
            EXPECT_TRUE(focus != nullptr && focus->objectName() == c.firstField)
                << (focus != nullptr ? focus->objectName().toStdString() : "no focus");
            c.shows(d);
            // A memo is filled directly and a line edit through key events; of the cases, only the
            // one for fields edits a line edit.
            if (auto* memo = d.findChild<QPlainTextEdit*>(c.edited))
                memo->setPlainText(c.typed);
            else {
                QLineEdit& edit = Find<QLineEdit>(d, c.edited);
                edit.selectAll();
                QTest::keyClicks(&edit, c.typed);
            }
            d.accept();
            return d.result();
        };
        e.Action(c.action).trigger();
        // If the action opened nothing, the checks in the lambda would be skipped without a word.
        ASSERT_TRUE(shown);
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        e.Action("CommitAction").trigger();
        // Exactly one column may differ from the row read before; null columns take part as
        // "<null>", so null turning into empty text is noticed too.
        std::map<std::string, std::string> expected = before;
        expected[c.edited] = c.typed;
        EXPECT_EQ(s.Row(select), expected);
    }
}

// The offline combo boxes take any name typed into them, and a name picked
// from their lists; an emptied box stores null.
TEST(RecordRoundTrip, TypedPluginNamesAreStoredAsTyped) {
    ManagerSetup s("", true, "UTF8");
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.show();
    e.PageControl1().setCurrentIndex(1);
    e.Grid("SchemaDB2_DBGrid1").setFocus();
    e.Databases_DBGridEnter(&e.Grid("SchemaDB2_DBGrid1"));
    e.ExecDialog = [&](QDialog& d) {
        QComboBox& transfer = Find<QComboBox>(d, "OFFTRANSFER");
        QComboBox& encoder = Find<QComboBox>(d, "OFFENCODER");
        // The sample target has no transfer name, so the box starts empty and the "ftp" stored
        // later can only come from the choice made here.
        EXPECT_EQ(transfer.currentText().toStdString(), "");
        transfer.setCurrentIndex(transfer.findText("ftp"));
        encoder.lineEdit()->selectAll();
        // "zstd" goes into the edit line as keystrokes and not as a list choice, which is how a
        // plug-in name unknown to the list is entered.
        QTest::keyClicks(encoder.lineEdit(), "zstd");
        Find<QComboBox>(d, "DBMASK").lineEdit()->selectAll();
        QTest::keyClicks(Find<QComboBox>(d, "DBMASK").lineEdit(), "$10");
        d.accept();
        return d.result();
    };
    e.Action("GroupEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    const std::string row = " FROM " + s.Table("SCHEMADB") + " WHERE SCHEMAID=1 AND GROUPID=1 AND DBID=2";
    // The mask typed as "$10" is stored as the number 16. Joining the columns also shows that none
    // is null, since one null would turn the whole result into "<null>".
    EXPECT_EQ(s.Query("SELECT OFFTRANSFER || '/' || OFFENCODER || '/' || DBMASK" + row), "ftp/zstd/16");
    e.ExecDialog = [&](QDialog& d) {
        // The second opening starts from the committed row, so both names must come back, whether
        // picked or typed.
        EXPECT_EQ(Combo(d, "OFFTRANSFER"), "ftp");
        EXPECT_EQ(Combo(d, "OFFENCODER"), "zstd");
        Find<QComboBox>(d, "OFFENCODER").lineEdit()->clear();
        d.accept();
        return d.result();
    };
    e.Action("GroupEditAction").trigger();
    e.Action("CommitAction").trigger();
    // Clearing the box must give null; a stored empty text would be returned as "" and fail here.
    EXPECT_EQ(s.Query("SELECT OFFENCODER" + row), "<null>");
}

}  // namespace
}  // namespace mirro::test
