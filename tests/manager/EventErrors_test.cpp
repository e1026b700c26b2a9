// Errors raised inside event handlers: shown, and the window stays usable.
// The hard case is real: the server drops the window's own attachment
// (deleted from MON$ATTACHMENTS) and the user then clicks another row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <stdexcept>

#include <unistd.h>

#include "db/IBDatabase.h"
#include "manager/DataGrid.h"
#include "manager/EnvironmentDialog.h"
#include "manager/ManagerApplication.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/support/Credentials.h"

namespace mirro::test {
namespace {

using man::TDataGrid;
using man::TSchemaEditor;

void ClickRow(TDataGrid& grid, int row) {
    const QRect cell = grid.visualRect(grid.model()->index(row, 1));
    ASSERT_TRUE(cell.isValid()) << "row " << row << " is not on the screen";
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

TEST(EventErrors, LostAttachmentDuringAGridMoveIsShownAndTheWindowReconnects) {
    ManagerSetup s;
    s.AddSampleRows();
    s.Exec({"INSERT INTO " + s.Table("SCHEMATA") + " (SCHEMAID, NAME, SCHEMATYPE) VALUES (2, 'Other', 0)"});
    TSchemaEditor& e = *s.editor;
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    e.PageControl1().setCurrentIndex(1);
    QApplication::processEvents();  // the page's grids laid out
    TDataGrid& schema = e.Grid("Schema_DBGrid2");
    ASSERT_EQ(schema.Model().rowCount(), 2);
    // An uncommitted change: the field row 2 deleted in the window's transaction.
    e.DataSet("FieldsQuery").LocateInt("FIELDID", 2);
    e.Grid("Fields_DBGrid4").setFocus();
    e.Databases_DBGridEnter(&e.Grid("Fields_DBGrid4"));
    s.Answers = {QMessageBox::Yes};
    e.Action("FieldsDeleteAction").trigger();
    ASSERT_TRUE(e.Modified);

    const std::string attachment = e.GetSQLValue("SELECT CURRENT_CONNECTION FROM RDB$DATABASE").AsString();
    s.Exec({"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=" + attachment});
    s.Asked.clear();
    s.Answers = {QMessageBox::No};  // do not reconnect yet
    EXPECT_NO_THROW(ClickRow(schema, 1));
    ASSERT_TRUE(PumpUntil([&] { return !s.Errors.empty(); }));
    EXPECT_TRUE(e.isVisible());
    EXPECT_NE(s.Errors[0].find("The connection to the configuration database is lost"), std::string::npos)
        << s.Errors[0];
    EXPECT_EQ(s.Asked, std::vector<std::string>{"Open the configuration database again?"});
    EXPECT_FALSE(e.Module().IBCfgDB().Connected());
    EXPECT_FALSE(e.Modified);  // nothing is left to commit
    EXPECT_EQ(e.PageControl1().currentIndex(), 0);
    EXPECT_TRUE(e.Action("OpenDatabaseAction").isEnabled());
    EXPECT_TRUE(e.AskCommit());  // closing the window asks nothing now
    EXPECT_EQ(s.Asked.size(), 1u);
    // The window is usable: the database opens again, and the delete that was
    // never committed is gone with the lost transaction.
    s.Errors.clear();
    e.PageControl1().setCurrentIndex(1);
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_TRUE(e.Module().IBCfgDB().Connected());
    EXPECT_EQ(e.Grid("Schema_DBGrid2").Model().rowCount(), 2);
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("FIELDS")), "2");
    EXPECT_NO_THROW(ClickRow(e.Grid("Schema_DBGrid2"), 1));
    QApplication::processEvents();
    EXPECT_TRUE(s.Errors.empty());
    EXPECT_EQ(e.DataSet("SchemaQuery").FieldValue("NAME").AsString(), "Other");

    // The same loss answered with "Yes" opens the database again at once.
    const std::string again = e.GetSQLValue("SELECT CURRENT_CONNECTION FROM RDB$DATABASE").AsString();
    s.Exec({"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=" + again});
    s.Answers = {QMessageBox::Yes};
    EXPECT_NO_THROW(ClickRow(e.Grid("Schema_DBGrid2"), 0));
    ASSERT_TRUE(PumpUntil([&] { return !s.Errors.empty(); }));
    EXPECT_TRUE(e.Module().IBCfgDB().Connected());
    EXPECT_EQ(e.PageControl1().currentIndex(), 1);
    EXPECT_EQ(e.Grid("Schema_DBGrid2").Model().rowCount(), 2);
}

// The connection lost while a record dialog is open: its OK shows the loss
// as the window does and offers to reconnect there; the dialog stays open
// with what the user typed. Declined, the next OK offers it again; accepted,
// OK saves the row on the new connection.
TEST(EventErrors, LostConnectionInsideADialogOffersToReconnectThere) {
    ManagerSetup s("", true, "UTF8");
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    s.ShowEditorPage();
    s.FocusGrid("Relations_DBGrid3");
    bool confirmed = false;
    e.ExecDialog = [&](QDialog& d) {
        d.show();
        d.findChild<QPlainTextEdit*>("COMMENT")->setPlainText("kept");
        const std::string attachment = e.GetSQLValue("SELECT CURRENT_CONNECTION FROM RDB$DATABASE").AsString();
        s.Exec({"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=" + attachment});
        s.Answers = {QMessageBox::No};
        d.accept();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(s.Errors.size(), 1u);
        EXPECT_NE(s.Errors.at(0).find("The connection to the configuration database is lost"), std::string::npos);
        EXPECT_EQ(s.Asked, std::vector<std::string>{"Open the configuration database again?"});
        EXPECT_FALSE(e.Module().IBCfgDB().Connected());
        s.Answers = {QMessageBox::Yes};
        d.accept();
        EXPECT_EQ(s.Asked.size(), 2u);
        EXPECT_TRUE(e.Module().IBCfgDB().Connected());
        confirmed = d.result() == QDialog::Accepted;
        return d.result();
    };
    e.Action("RelationsEditAction").trigger();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(s.Errors.size(), 1u);
    EXPECT_EQ(e.PageControl1().currentIndex(), 1);
    EXPECT_TRUE(e.Modified);
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT COMMENT FROM " + s.Table("RELATIONS") + " WHERE RELATIONID=1"), "kept");
}

// The same inside the environment dialog, for the configuration database
// and for a replicated database (whose own connection the dialog uses): the
// lines typed are saved on the new connection.
TEST(EventErrors, LostConnectionInsideTheEnvironmentDialogOffersToReconnectThere) {
    ManagerSetup s("", true, "UTF8");
    TempDatabase replicated(3, "UTF8");
    ExecScript(replicated.Name(),
               {"CREATE TABLE \"REPL$ENVIRONMENT\" (NAME VARCHAR(50) NOT NULL PRIMARY KEY, VAL VARCHAR(1024))"});
    const Login login = Credentials();
    s.Exec({"INSERT INTO " + s.Table("DATABASES") +
            " (DBID, NAME, DBTYPE, FILENAME, CHARSET, ADMINUSER, ADMINPSW) VALUES (1, 'R', 0, '" + replicated.Name() +
            "', 'UTF8', '" + login.user + "', '" + login.password + "')"});
    struct Case {
        const char* action;
        std::string database;
        std::string table;
        const char* question;
    };
    const std::vector<Case> cases{
        {"ConfigEnvironmentAction", s.Name(), s.Table("ENVIRONMENT"), "Open the configuration database again?"},
        {"DatabasesEnvironmentAction", replicated.Name(), "\"REPL$ENVIRONMENT\"", "Connect to the database again?"},
    };
    TSchemaEditor& e = *s.editor;
    s.ShowEditorPage();
    s.FocusGrid("Databases_DBGrid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        s.Errors.clear();
        s.Asked.clear();
        e.ExecDialog = [&](QDialog& dialog) {
            auto& d = dynamic_cast<man::TEnvironmentDialog&>(dialog);
            d.Keys->setPlainText("KEPT=1\n");
            // The window's attachment to the database is cut by the server.
            s.Answers = {QMessageBox::Yes};
            ExecScript(c.database, {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID<>CURRENT_CONNECTION "
                                    "AND MON$SYSTEM_FLAG=0 AND MON$REMOTE_PID=" +
                                    std::to_string(getpid())});
            d.accept();
            EXPECT_NE(d.result(), QDialog::Accepted);  // still open
            EXPECT_EQ(s.Errors.size(), 1u);
            EXPECT_NE(s.Errors.at(0).find("connection"), std::string::npos) << s.Errors.at(0);
            EXPECT_EQ(s.Asked, std::vector<std::string>{c.question});
            d.accept();
            return d.result();
        };
        e.Action(c.action).trigger();
        EXPECT_EQ(s.Errors.size(), 1u);
        e.Action("CommitAction").trigger();
        EXPECT_EQ(QueryRows(c.database, "SELECT NAME, VAL FROM " + c.table + " WHERE NAME NOT STARTING '_'"),
                  std::vector<std::string>{"KEPT|1"});
    }
    EXPECT_TRUE(e.Module().IBCfgDB().Connected());
}

// An object whose event handler throws, as any handler might.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("handler failed");
        return QObject::event(event);
    }
};

TEST(EventErrors, AnErrorThatLeavesAnyHandlerReachesTheWindow) {
    ManagerSetup s("", false);
    auto* app = dynamic_cast<man::TManagerApplication*>(QApplication::instance());
    ASSERT_NE(app, nullptr);
    app->OnError = [&](std::exception_ptr error) { s.editor->ReportLater(error); };
    ThrowingObject target;
    QEvent event(QEvent::User);
    EXPECT_NO_THROW(QApplication::sendEvent(&target, &event));
    const bool shown = PumpUntil([&] { return !s.Errors.empty(); });
    app->OnError = nullptr;
    ASSERT_TRUE(shown);
    EXPECT_EQ(s.Errors, std::vector<std::string>{"handler failed"});
}

}  // namespace
}  // namespace mirro::test
