// The record dialogs through the main window's actions: defaults, checks,
// numbering and renumbering, passwords, and the rows that land in the tables.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "manager/DataGrid.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaDialogs.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Searches all levels below the dialog by object name. A control of another type counts as
// missing, and the exception then names it instead of leaving a null pointer to be dereferenced.
template <typename T>
T& Find(QDialog& d, const char* name) {
    T* w = d.findChild<T*>(name);
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

// Sends real key events, so input filters and edit handlers run as they do for a user, which
// setText would partly bypass. Selecting first makes the text replace the old value; an empty text
// presses no key and would leave the old value in place.
void Type(QLineEdit& edit, const QString& text) {
    edit.selectAll();
    QTest::keyClicks(&edit, text);
}

// Fails on a missing entry because findText returns -1 and setting that index would silently clear
// the box. The assertion leaves only this function, so the calling test goes on.
void Choose(QComboBox& combo, const QString& text) {
    const int index = combo.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo.setCurrentIndex(index);
}

// Focuses a grid the way a click does, so that the window's enabling follows it.
void Focus(TSchemaEditor& e, const char* grid) {
    e.show();
    e.Grid(grid).setFocus();
    e.Databases_DBGridEnter(&e.Grid(grid));
}

// Returns what the dialog decided and not a fixed Accepted: when accept() refuses the input, the
// result stays Rejected, and the same dialog can be corrected and tried again.
int Ok(QDialog& d) {
    d.accept();
    return d.result();
}

TEST(RecordDialogs, NewDatabaseHasItsDefaultsAndLandsInTheTable) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "Databases_DBGrid");
    // Serves the one prompt that comes up during this insert; the size of Asked is checked below.
    s.Answers = {QMessageBox::Yes};
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaDatabasesDialog&>(dialog);
        EXPECT_EQ(d.windowTitle(), "Database properties");
        // The sample databases are numbered 1 to 3, so the proposed number is the next one.
        EXPECT_EQ(d.FieldInt("DBID"), 4);
        EXPECT_EQ(d.FieldInt("SQLDIALECT"), 3);
        EXPECT_EQ(d.FieldInt("DBTYPE"), 0);
        EXPECT_EQ(d.FieldText("CHARSET"), "NONE");
        EXPECT_EQ(d.CharSet->currentText(), "NONE");
        EXPECT_EQ(d.FieldText("ADMINUSER"), "SYSDBA");
        EXPECT_EQ(d.FieldText("OBJPREFIX"), "REPL$");
        EXPECT_TRUE(d.AdminUser->isEnabled());
        EXPECT_FALSE(d.FileNameHint->isHidden());
        Type(Find<QLineEdit>(d, "NAME"), "Gamma");
        Type(*d.FileName, "/data/gamma.fdb");
        // Called by hand, as typing does not finish the entry. A path without a host gets
        // "localhost:" in front.
        d.FileNameEntered();
        EXPECT_EQ(d.FieldText("FILENAME"), "localhost:/data/gamma.fdb");
        // A typed password beginning with "~" is stored empty; "*" scrambles.
        Type(*d.AdminPsw, "~abc");
        EXPECT_EQ(d.FieldText("ADMINPSW"), "");
        Type(*d.AdminPsw, "secret");
        EXPECT_TRUE(d.AdminPswBtn->isEnabled());
        d.AdminPswBtn->click();
        // Passing false turns the scrambled text back, so the check compares plain text and does
        // not depend on what the scrambled form looks like.
        EXPECT_EQ(TMirrovan::ScramblePassword(d.FieldText("ADMINPSW"), false), "secret");
        EXPECT_TRUE(TMirrovan::IsScrambled(d.FieldText("ADMINPSW")));
        // Once the password is scrambled the button is off, so it cannot be scrambled a second
        // time.
        EXPECT_FALSE(d.AdminPswBtn->isEnabled());
        // Text file: admin controls off, hint hidden.
        Choose(*d.DBType, "1..text file");
        EXPECT_FALSE(d.AdminUser->isEnabled());
        EXPECT_FALSE(d.CustomFields->isEnabled());
        EXPECT_TRUE(d.FileNameHint->isHidden());
        // Goes back to the database type before saving, so that the row is not stored as a text
        // file.
        Choose(*d.DBType, "0..database");
        return Ok(d);
    };
    e.Action("DatabasesInsertAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_EQ(s.Asked.size(), 1u);
    EXPECT_TRUE(e.Modified);
    // The dataset must already stand on the new row before the commit.
    EXPECT_EQ(e.DataSet("DatabasesQuery").FieldValue("NAME").AsString(), "Gamma");
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT FILENAME FROM " + s.Table("DATABASES") + " WHERE DBID=4"), "localhost:/data/gamma.fdb");
    // Unscrambling the value read from the table shows that the scrambled form survived being
    // stored.
    EXPECT_EQ(
        TMirrovan::ScramblePassword(s.Query("SELECT ADMINPSW FROM " + s.Table("DATABASES") + " WHERE DBID=4"), false),
        "secret");
}

// Runs with the table prefix "CFG_", so the dialogs and the queries must both find their tables
// under prefixed names.
TEST(RecordDialogs, DatabaseNumberChecks) {
    ManagerSetup s("CFG_");
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "Databases_DBGrid");
    struct Case {
        int row;
        const char* newId;
        const char* error;
    };
    // Row numbers count from 0. Row 0 is database 1, which the schema uses, so even the free
    // number 9 is refused. Row 2 is database 3, which no schema uses, so there the taken number 2
    // is the only obstacle.
    for (const Case& c :
         {Case{0, "9", "Database is used in schema"}, Case{2, "2", "Target index (ID) already exists"}}) {
        // Each pass must start with an empty list, or the check for exactly one error would fail
        // on the second case.
        s.Errors.clear();
        e.DataSet("DatabasesQuery").SetRecNo(c.row);
        Focus(e, "Databases_DBGrid");
        e.ExecDialog = [&](QDialog& dialog) {
            Type(Find<QLineEdit>(dialog, "DBID"), c.newId);
            return Ok(dialog);
        };
        e.Action("DatabasesEditAction").trigger();
        ASSERT_EQ(s.Errors.size(), 1u);
        EXPECT_EQ(s.Errors[0], c.error);
        EXPECT_FALSE(e.Modified);
    }
    s.Errors.clear();
    // A free number moves the row; the comment that had text is saved empty.
    s.Exec({"UPDATE " + s.Table("DATABASES") + " SET COMMENT='note' WHERE DBID=3"});
    // The comment was written through another connection after the page was opened, so the dataset
    // has to be read again before the dialog can show it.
    e.DataSet("DatabasesQuery").Refresh();
    e.DataSet("DatabasesQuery").LocateInt("DBID", 3);
    Focus(e, "Databases_DBGrid");
    e.ExecDialog = [&](QDialog& dialog) {
        Type(Find<QLineEdit>(dialog, "DBID"), "7");
        Find<QPlainTextEdit>(dialog, "COMMENT").clear();
        return Ok(dialog);
    };
    e.Action("DatabasesEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    // In SQL, joining null to text gives null, which would read as "<null>". The result "[]"
    // therefore proves that the cleared comment is stored as empty text.
    EXPECT_EQ(s.Query("SELECT '[' || COMMENT || ']' FROM " + s.Table("DATABASES") + " WHERE DBID=7"), "[]");
    // The dataset has to follow the row to its new number instead of staying at the old position.
    EXPECT_EQ(e.DataSet("DatabasesQuery").FieldValue("DBID").AsInt64(), 7);
}

TEST(RecordDialogs, SchemaTargetsAndSource) {
    ManagerSetup s;
    s.AddSampleRows();
    // Group 1 ends up with databases 2, 3 and 5 under masks 1, 2 and 8. Database 4 is added but
    // left out of the group, so that the dialog below can pick it.
    s.Exec({"INSERT INTO " + s.Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (1, 1, 3, 2)",
            "INSERT INTO " + s.Table("DATABASES") + " (DBID, NAME, DBTYPE, CHARSET) VALUES (4, 'delta', 0, 'NONE')",
            "INSERT INTO " + s.Table("DATABASES") + " (DBID, NAME, DBTYPE, CHARSET) VALUES (5, 'epsilon', 0, 'NONE')",
            "INSERT INTO " + s.Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (1, 1, 5, 8)"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // A new target of group 1 (masks 1, 2, 8 taken) gets mask 4.
    Focus(e, "SchemaDB2_DBGrid1");
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaTargetDialog&>(dialog);
        // From the targets grid a row is added to the current group, so its number is fixed; from
        // the groups grid, further down, it can be edited.
        EXPECT_TRUE(d.GroupId->isReadOnly());
        EXPECT_EQ(d.FieldInt("GROUPID"), 1);
        // The lowest free bit is proposed: 1 and 2 are taken, 4 is not, although 8 is already in
        // use above it.
        EXPECT_EQ(d.FieldInt("DBMASK"), 4);
        EXPECT_EQ(d.DBMask->currentText(), "$00000004");
        EXPECT_EQ(d.FieldText("REPLUSER"), "REPL");
        EXPECT_TRUE(d.FieldValue("DBID").IsNull());
        Choose(*d.Database, "delta");
        // A target of database type has a separator but no alternate database; for the text file
        // further down it is the other way round.
        EXPECT_TRUE(d.Separator->isEnabled());
        EXPECT_FALSE(d.AlternateDatabase->isEnabled());
        // Another target of the group already has mask 2.
        d.DBMask->setEditText("$2");
        EXPECT_EQ(Ok(d), QDialog::Rejected);
        EXPECT_EQ(s.Errors.back(), "DBMASK is not unique in group");
        d.DBMask->setEditText("$00000004");
        return Ok(d);
    };
    e.Action("GroupInsertAction").trigger();
    // The one error is the refused mask; the second attempt in the same dialog must not add
    // another.
    ASSERT_EQ(s.Errors.size(), 1u) << s.Errors.back();
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT DBMASK FROM " + s.Table("SCHEMADB") + " WHERE SCHEMAID=1 AND GROUPID=1 AND DBID=4"), "4");
    // Three targets were there before, so the group's count has risen to four.
    EXPECT_EQ(e.DataSet("SchemaDB1Query").FieldValue("COUNT").AsInt64(), 4);
    // The same database twice in a group.
    s.Errors.clear();
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaTargetDialog&>(dialog);
        Choose(*d.Database, "delta");
        // "$10" is 16, a mask nobody uses, so the repeated database is left as the only reason for
        // a refusal.
        d.DBMask->setEditText("$10");
        EXPECT_EQ(Ok(d), QDialog::Rejected);
        return static_cast<int>(QDialog::Rejected);
    };
    e.Action("GroupInsertAction").trigger();
    ASSERT_EQ(s.Errors.size(), 1u);
    EXPECT_EQ(s.Errors[0], "Target index (ID) already exists");

    // A schema with only its source row: its first target group is 1; the source
    // dialog refuses a text-file database.
    s.Errors.clear();
    Focus(e, "Schema_DBGrid2");
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaDialog&>(dialog);
        EXPECT_EQ(d.FieldInt("SCHEMAID"), 2);
        EXPECT_EQ(d.FieldText("S_KEEP"), "N");
        EXPECT_EQ(d.FieldInt("S_INSERT"), 0);
        EXPECT_TRUE(d.KeepStatistic->isEnabled());
        Type(Find<QLineEdit>(d, "NAME"), "Second");
        return Ok(d);
    };
    e.Action("SchemaInsertAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_EQ(e.DataSet("SchemaQuery").FieldValue("SCHEMAID").AsInt64(), 2);
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaSourceDialog&>(dialog);
        EXPECT_EQ(d.FieldInt("SCHEMAID"), 2);
        EXPECT_EQ(d.FieldInt("GROUPID"), 0);
        // The text-file database is turned down as soon as it is chosen, not on saving, and the
        // field is left null so that the rejected choice cannot be stored.
        Choose(*d.Database, "Abacus text");
        EXPECT_EQ(s.Errors.back(), "\"Database\" type of source database is required");
        EXPECT_TRUE(d.FieldValue("DBID").IsNull());
        Choose(*d.Database, "delta");
        // Typed in lower case and held in upper case.
        Type(Find<QLineEdit>(d, "REPLUSER"), "repl2");
        EXPECT_EQ(d.FieldText("REPLUSER"), "REPL2");
        return Ok(d);
    };
    e.Action("SchemaSourceAction").trigger();
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT DBID FROM " + s.Table("SCHEMADB") + " WHERE SCHEMAID=2 AND GROUPID=0"), "4");
    EXPECT_EQ(e.DataSet("SchemaQuery").FieldValue("SRCNAME").AsString(), "delta");
    // The refused text file left an entry in the list, which would fail the check for an empty
    // list below.
    s.Errors.clear();
    Focus(e, "SchemaDB1_DBGrid1");
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaTargetDialog&>(dialog);
        EXPECT_FALSE(d.GroupId->isReadOnly());
        EXPECT_EQ(d.FieldInt("GROUPID"), 1);
        EXPECT_EQ(d.FieldInt("DBMASK"), 1);
        Choose(*d.Database, "Abacus text");
        EXPECT_FALSE(d.Separator->isEnabled());
        EXPECT_TRUE(d.AlternateDatabase->isEnabled());
        // Scrambling part of the transfer parameters.
        d.Params->setPlainText("ftp.Password=abc\nftp.Host=h");
        QTextCursor cursor = d.Params->textCursor();
        // "ftp.Password=" has 13 characters, so the value "abc" covers positions 13 to 16. Ending
        // at 20 takes in the line break and the "ftp" of the next line, which must be refused.
        cursor.setPosition(13);
        cursor.setPosition(20, QTextCursor::KeepAnchor);  // "abc\nftp"
        d.Params->setTextCursor(cursor);
        s.Answers = {QMessageBox::Ok};
        d.ScrambleParams();
        EXPECT_EQ(s.Asked.back(),
                  "Selected text contains unallowed char in interval [#0..#32]. Do not select text in multiple lines.");
        cursor.setPosition(13);
        cursor.setPosition(16, QTextCursor::KeepAnchor);
        d.Params->setTextCursor(cursor);
        s.Answers = {QMessageBox::Yes};
        d.ScrambleParams();
        EXPECT_EQ(s.Asked.back(), "Encode text \"abc\" ?");
        // The scrambled value's length is not assumed: it runs from position 13 to the line break.
        // The text on both sides of it has to stay exactly as typed.
        const std::string params = d.FieldText("OFFPARAMS");
        EXPECT_EQ(params.substr(0, 13), "ftp.Password=");
        EXPECT_EQ(TMirrovan::ScramblePassword(params.substr(13, params.find('\n') - 13), false), "abc");
        EXPECT_EQ(params.substr(params.find('\n')), "\nftp.Host=h");
        return Ok(d);
    };
    e.Action("Group1InsertAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("SCHEMADB") + " WHERE SCHEMAID=2 AND GROUPID=1 AND DBID=3"),
              "1");
}

// The renumbering steps as a dialog subclass sees them.
class RecordingDialog : public TSchemaDatabasesDialog {
public:
    using TSchemaDatabasesDialog::TSchemaDatabasesDialog;
    std::vector<std::pair<int32_t, int32_t>> Steps;

protected:
    // Only notes the step and does not call the base method. The table's rows are still expected
    // in their new order below, so moving them must not depend on this method.
    void RenumberKey(int32_t oldId, int32_t newId) override { Steps.emplace_back(oldId, newId); }
};

TEST(RecordDialogs, RenumberingShiftsTheRowsInBetween) {
    ManagerSetup s;
    // Six text-file databases that no schema refers to, so the check for databases in use cannot
    // get in the way of the renumbering.
    std::vector<std::string> rows;
    for (int i = 1; i <= 6; ++i)
        rows.push_back("INSERT INTO " + s.Table("DATABASES") + " (DBID, NAME, DBTYPE, CHARSET) VALUES (" +
                       std::to_string(i) + ", 'db" + std::to_string(i) + "', 1, 'NONE')");
    s.Exec(rows);
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    TGridDataSet& ds = e.DataSet("DatabasesQuery");
    const int32_t m = TSchemaTemplateDialog::kMovingKey, gone = TSchemaTemplateDialog::kDeletedKey;
    struct Case {
        int from;
        const char* to;
        std::vector<std::pair<int32_t, int32_t>> steps;
        const char* order;  // names by DBID afterwards
    };
    // To move 2 to 5, row 2 is parked under the moving key, 3, 4 and 5 each step down into the
    // number just freed, and the parked row becomes 5. Moving 5 to 2 runs the other way, from 4
    // down to 2, so that no step meets a taken number. Number 9 is free, so 6 moves in one step.
    // The cases build on each other: the second undoes the first.
    for (const Case& c :
         {Case{2, "5", {{m, gone}, {2, m}, {3, 2}, {4, 3}, {5, 4}, {m, 5}, {m, gone}}, "db1,db3,db4,db5,db2,db6"},
          Case{5, "2", {{m, gone}, {5, m}, {4, 5}, {3, 4}, {2, 3}, {m, 2}, {m, gone}}, "db1,db2,db3,db4,db5,db6"},
          Case{6, "9", {{6, 9}}, "db1,db2,db3,db4,db5,db6"}}) {
        ds.Refresh();
        ASSERT_TRUE(ds.LocateInt("DBID", c.from));
        RecordingDialog d(e.Module().Mirrovan());
        // The dialog is created here and not by the window, so the fixture's collected errors do
        // not cover it; an error message has to fail the test directly.
        d.ShowError = [&](const QString& text) { ADD_FAILURE() << text.toStdString(); };
        // With shifting allowed, a taken number such as 5 is accepted and the rows in between make
        // room.
        d.NoShift = false;
        d.ExecDialog = [&](QDialog& dialog) {
            Type(Find<QLineEdit>(dialog, "DBID"), c.to);
            return Ok(dialog);
        };
        ASSERT_TRUE(d.Edit(ds, ""));
        EXPECT_EQ(d.Steps, c.steps) << c.from << "->" << c.to;
        std::string order;
        // Joins the names in the dataset's row order, so a row with a wrong number shows up at the
        // wrong place.
        for (int row = 0; row < ds.RecordCount(); ++row)
            order += (order.empty() ? "" : ",") + ds.Value(row, ds.FieldIndex("NAME")).AsString();
        EXPECT_EQ(order, c.order);
    }
}

}  // namespace
}  // namespace mirro::test
