// The main window's administration actions: prompts in their order, the
// texts that name the rows, statistics clearing and environment values.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QToolButton>

#include "db/IBDatabase.h"
#include "manager/DataGrid.h"
#include "manager/EnvironmentDialog.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/Terminal.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Makes a grid the current one for the actions that follow. The window is shown first because a
// hidden widget cannot take the focus, and the enter handler is called directly so that the result
// does not depend on a focus event arriving.
void Focus(TSchemaEditor& e, const char* grid) {
    e.show();
    e.Grid(grid).setFocus();
    e.Databases_DBGridEnter(&e.Grid(grid));
}

TEST(AdminActions, DeclinedPromptsStopBeforeAnythingRuns) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // Set by hand so that a commit question would be due; only then does its absence from the list
    // below prove anything.
    e.Modified = true;
    // "Drop system objects" answered No asks no commit question.
    Focus(e, "Databases_DBGrid");
    s.Answers = {QMessageBox::No};
    e.Action("DatabasesDropObjectsAction").trigger();
    EXPECT_EQ(s.Asked,
              (std::vector<std::string>{
                  "Do you want delete system objects of all defined schemas? All replication data will be lost."}));
    // "Clean source data..." warns by schema type after the commit question.
    struct Case {
        const char* schemaType;
        const char* warning;
    };
    // Type 0 must bring the warning about replication records, type 1 the one about record
    // history.
    for (const Case& c : {Case{"0", "All replication records concerning to target database(s) will be deleteted!"},
                          Case{"1", "All record history data will be deleteted!"}}) {
        s.Exec({"UPDATE " + s.Table("SCHEMATA") + " SET SCHEMATYPE=" + c.schemaType});
        s.Asked.clear();
        // The Yes of the round before let the commit go ahead, so the flag is raised again to make
        // the question due in this round too.
        e.Modified = true;
        // Answers are used in order: Yes gets past the commit question, Cancel stops at the
        // warning, so no data is cleaned.
        s.Answers = {QMessageBox::Yes, QMessageBox::Cancel};
        // The type was changed by SQL behind the editor's back; without the refresh it would still
        // work with the old row.
        e.DataSet("SchemaQuery").Refresh();
        Focus(e, "SchemaDB1_DBGrid1");
        // Triggering a disabled QAction does nothing, which would show up below only as a puzzling
        // empty list of questions.
        ASSERT_TRUE(e.Action("GroupCleanData").isEnabled());
        e.Action("GroupCleanData").trigger();
        EXPECT_EQ(s.Asked, (std::vector<std::string>{"Commit changes?", c.warning}));
        EXPECT_TRUE(s.Errors.empty()) << s.Errors.front();
    }
    // The loop left the schema at type 1; the clone part starts again from type 0.
    s.Exec({"UPDATE " + s.Table("SCHEMATA") + " SET SCHEMATYPE=0"});
    e.DataSet("SchemaQuery").Refresh();
    // The clone warning names the source and the target database.
    Focus(e, "SchemaDB2_DBGrid1");
    s.Asked.clear();
    e.Modified = true;
    s.Answers = {QMessageBox::Yes, QMessageBox::Cancel};
    e.Action("Group2CloneSourceDatabaseAction").trigger();
    // An assertion rather than an expectation, because the next check reads element 1.
    ASSERT_EQ(s.Asked.size(), 2u);
    EXPECT_EQ(s.Asked[1],
              "Source database \"Alpha source\" is to be cloned to target database \"beta target\".\r\nIt overwrites "
              "current target database and its data will be lost!");
    EXPECT_TRUE(s.Errors.empty()) << s.Errors.front();
}

TEST(AdminActions, TextFileRowsAreRefusedFirst) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // Row 3 of the sample databases is the text file.
    e.DataSet("DatabasesQuery").LocateInt("DBID", 3);
    // With changes pending, the empty question list at the end shows that the refusal comes even
    // before the commit question.
    e.Modified = true;
    for (const char* action : {"DatabasesEnvironmentAction", "DatabasesDropTriggersAction", "DatabasesRestoreAction"}) {
        // Emptied for each action, so that exactly one error can be demanded every time.
        s.Errors.clear();
        Focus(e, "Databases_DBGrid");
        e.Action(action).trigger();
        ASSERT_EQ(s.Errors.size(), 1u) << action;
        EXPECT_EQ(s.Errors[0], "Not available for text file");
    }
    EXPECT_TRUE(s.Asked.empty());
}

TEST(AdminActions, StatisticsAreClearedAndShown) {
    ManagerSetup s;
    s.AddSampleRows();
    // There is no WHERE, so every relation starts with 7 updates. That lets the test tell clearing
    // one row from clearing them all.
    s.Exec({"UPDATE " + s.Table("SCHEMATA") + " SET S_INSERT=5, S_ERROR=2",
            "UPDATE " + s.Table("RELATIONS") + " SET S_UPDATE=7"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(2);
    TDataGrid& schema = e.Grid("Statistics_Schema");
    ASSERT_EQ(schema.Model().rowCount(), 1);
    EXPECT_EQ(schema.Model().CellText(0, 2), "5");
    EXPECT_EQ(e.Grid("Statistics_Group").Model().CellText(0, 1), "1 database(s)");
    EXPECT_EQ(e.Grid("Statistics_Relation").Model().CellText(1, 5), "7");
    Focus(e, "Statistics_Relation");
    e.Action("StatClearRelationAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    // Clearing from the relation grid touches the current row only: row 0 falls to 0 while row 1
    // keeps its 7.
    EXPECT_EQ(e.Grid("Statistics_Relation").Model().CellText(0, 5), "0");
    EXPECT_EQ(e.Grid("Statistics_Relation").Model().CellText(1, 5), "7");
    Focus(e, "Statistics_Schema");
    // The tool button's default action follows the grid that was entered last.
    EXPECT_EQ(e.ToolButton("StatToolButton").defaultAction(), &e.Action("StatClearSchemaAction"));
    e.Action("StatClearSchemaAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_EQ(schema.Model().CellText(0, 2), "0");
    // Clearing the schema reaches down to its relations: the 7 that row 1 still had is gone, so
    // the sum is 0.
    EXPECT_EQ(s.Query("SELECT SUM(S_UPDATE) FROM " + s.Table("RELATIONS")), "0");
    // The clearing leaves nothing behind for the user to commit.
    EXPECT_FALSE(e.Modified);
}

TEST(AdminActions, ConfigurationEnvironmentKeepsSystemRows) {
    ManagerSetup s("CFG_");
    s.Exec({"INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('OLD', 'x')"});
    TSchemaEditor& e = *s.editor;
    // Stands in for showing the dialog: it fills in the text, accepts and returns the result, so
    // the editor goes on as after a click on OK. A dialog of another type makes the reference cast
    // throw.
    e.ExecDialog = [](QDialog& dialog) {
        auto& d = dynamic_cast<TEnvironmentDialog&>(dialog);
        EXPECT_EQ(d.windowTitle(), "Environment [Config DB]");
        // The _VERSION row is in the table too, but the dialog does not offer it for editing.
        EXPECT_EQ(d.Keys->toPlainText(), "OLD=x\n");
        // The typed text replaces the whole list: OLD is no longer in it and must be deleted,
        // while the hidden _VERSION row must survive although it is missing as well.
        d.Keys->setPlainText("NEWNAME=1\nOTHER=two\n");
        d.accept();
        return d.result();
    };
    e.Action("ConfigEnvironmentAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_TRUE(e.Modified);
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("ENVIRONMENT") + " WHERE NAME='OLD'"), "0");
    EXPECT_EQ(s.Query("SELECT VAL FROM " + s.Table("ENVIRONMENT") + " WHERE NAME='OTHER'"), "two");
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("ENVIRONMENT") + " WHERE NAME='_VERSION'"), "1");
}

// The environment lines confirmed with OK wait in the window's transaction:
// the user's answer decides whether they land, the question comes only
// while they wait, and OK without a change leaves nothing to ask about.
TEST(AdminActions, ConfigurationEnvironmentWaitsForTheUsersCommit) {
    struct Case {
        const char* typed;
        const char* finish;  // the action that ends the transaction's work
        std::vector<QMessageBox::StandardButton> answers;
        std::vector<std::string> asked;
        std::vector<std::string> rows;  // after the finish
    };
    // Commit and rollback end the work directly, rollback after its own question. Closing asks
    // "Commit changes?", where Yes keeps OLD=y and No returns to OLD=x. Expected rows are sorted
    // by name, so NEW comes before OLD.
    const std::vector<Case> cases{
        {"OLD=x\nNEW=1\n", "CommitAction", {}, {}, {"NEW|1", "OLD|x"}},
        {"OLD=x\nNEW=1\n",
         "RollbackAction",
         {QMessageBox::Yes},
         {"Rollback all configuration changes. Are you sure?"},
         {"OLD|x"}},
        {"OLD=y\n", "CloseDatabaseAction", {QMessageBox::Yes}, {"Commit changes?"}, {"OLD|y"}},
        {"OLD=y\n", "CloseDatabaseAction", {QMessageBox::No}, {"Commit changes?"}, {"OLD|x"}},
        // Unchanged: nothing to commit, nothing asked.
        {"OLD=x\n", "CloseDatabaseAction", {}, {}, {"OLD|x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.finish);
        // A new setup for each case, so every one starts from the single row OLD=x.
        ManagerSetup s("CFG_");
        s.Exec({"INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('OLD', 'x')"});
        TSchemaEditor& e = *s.editor;
        // The filter leaves out names with a leading underscore, such as _VERSION, which the cases
        // do not list.
        const std::string rows = "SELECT NAME, VAL FROM " + s.Table("ENVIRONMENT") + " WHERE NAME NOT STARTING '_'";
        e.ExecDialog = [&](QDialog& dialog) {
            dynamic_cast<TEnvironmentDialog&>(dialog).Keys->setPlainText(c.typed);
            dynamic_cast<TEnvironmentDialog&>(dialog).accept();
            return dialog.result();
        };
        e.Action("ConfigEnvironmentAction").trigger();
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        EXPECT_TRUE(s.Asked.empty());
        // Nothing is committed yet: another connection sees the rows as they were.
        EXPECT_EQ(QueryRows(s.Name(), rows + " ORDER BY NAME"), std::vector<std::string>{"OLD|x"});
        s.Answers = c.answers;
        e.Action(c.finish).trigger();
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        EXPECT_EQ(s.Asked, c.asked);
        EXPECT_FALSE(e.Modified);
        EXPECT_EQ(QueryRows(s.Name(), rows + " ORDER BY NAME"), c.rows);
        // Once answered, the question is not asked again.
        s.Asked.clear();
        // The close cases have already shut the database, so it is opened again to give the second
        // close something to ask about.
        e.Action("OpenDatabaseAction").trigger();
        e.Action("CloseDatabaseAction").trigger();
        EXPECT_TRUE(s.Asked.empty());
    }
}

// "Upgrade database" asks first; No runs nothing (the configuration's
// version row is not written again, the replicated database not reached).
TEST(AdminActions, UpgradeAsksFirst) {
    struct Case {
        const char* action;
        const char* grid;  // nullptr: the configuration database
        const char* question;
        QMessageBox::StandardButton answer;
    };
    // The Yes case comes last because it really upgrades; the two No cases before it need an
    // untouched version row.
    const std::vector<Case> cases{
        {"UpgradeDatabaseAction", nullptr, "Do you want to upgrade the configuration database to the current version?",
         QMessageBox::No},
        {"DatabasesUpgradeAction", "Databases_DBGrid",
         "Do you want to upgrade the replication objects of database \"Alpha source\" to the current version?",
         QMessageBox::No},
        {"UpgradeDatabaseAction", nullptr, "Do you want to upgrade the configuration database to the current version?",
         QMessageBox::Yes},
    };
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    // Firebird changes RDB$RECORD_VERSION whenever a row is written, even with the same values.
    // Comparing VAL would miss a version row rewritten with identical text.
    const std::string version = "SELECT RDB$RECORD_VERSION FROM " + s.Table("ENVIRONMENT") + " WHERE NAME='_VERSION'";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.answer == QMessageBox::Yes ? " Yes" : " No"));
        s.Asked.clear();
        // Pending changes make the commit question due after a Yes, so a list of just one question
        // proves that No ended everything.
        e.Modified = true;
        if (c.grid != nullptr) Focus(e, c.grid);
        const std::string before = s.Query(version);
        // The second Yes is for the commit question. After a No it stays unused, and the next
        // round replaces the whole list.
        s.Answers = {c.answer, QMessageBox::Yes};
        e.Action(c.action).trigger();
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        ASSERT_FALSE(s.Asked.empty());
        EXPECT_EQ(s.Asked[0], c.question);
        if (c.answer == QMessageBox::No) {
            EXPECT_EQ(s.Asked.size(), 1u);  // not even the commit question
            EXPECT_EQ(s.Query(version), before);
        } else {
            EXPECT_NE(s.Query(version), before);
            // After the upgrade the editor must be connected to its configuration again.
            EXPECT_TRUE(e.Module().IBCfgDB().Connected());
        }
    }
}

TEST(AdminActions, ClearLogEmptiesThePage) {
    ManagerSetup s;
    TSchemaEditor& e = *s.editor;
    // Log lines reach the page through the event loop. Clearing before this one has arrived would
    // let it turn up afterwards and spoil the check for an empty page.
    ASSERT_TRUE(PumpUntil([&] { return e.DBLog().toPlainText().contains("Cfg connected"); }));
    e.Action("ClearLogAction").trigger();
    EXPECT_EQ(e.DBLog().toPlainText(), "");
    e.DBLog().AddLine("after");
    // Comparing the whole text shows that the new line stands alone, with neither old lines nor a
    // blank one before it.
    ASSERT_TRUE(PumpUntil([&] { return e.DBLog().toPlainText() == "after"; }));
}

}  // namespace
}  // namespace mirro::test
