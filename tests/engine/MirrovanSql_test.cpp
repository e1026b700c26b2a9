// The SQL operations of the replicator against the live server: the
// transaction rule, QueryValue results, the error log lines and the handling
// of a lost connection.
#include <gtest/gtest.h>

#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBStoredProc.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/SqlText.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {
namespace {

// Two connections share one database. Statements run on db_, which is also the configuration
// database, while other_ serves as an outside observer and as the session that ends db_'s
// attachment.
class MirrovanSqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = ConnectTo(temp_.Name());
        other_ = ConnectTo(temp_.Name());
        mv_.SetConfigDatabase(db_.get());
        // The log lines are collected in log_ in the form "level|LogName|text", so the tests below
        // expect "3|T|" before errors and "0|T|" before verbose output.
        mv_.DBLog = &log_;
        mv_.LogName = "T";
        mv_.ExecSQL(*db_, "CREATE TABLE T (ID INTEGER NOT NULL, S VARCHAR(20), B BLOB SUB_TYPE 1)");
    }
    void TearDown() override {
        // The replicator outlives this method and holds a pointer to db_, so the pointer is
        // cleared before the connection is destroyed.
        mv_.SetConfigDatabase(nullptr);
        db_.reset();
        other_.reset();
    }

    // Rows of T that a second connection sees (committed rows only).
    int64_t CommittedRows() { return mv_.QueryValue(*other_, "SELECT COUNT(*) FROM T").AsInt64(); }

    TempDatabase temp_;
    std::unique_ptr<TIBDatabase> db_, other_;
    TMirrovan mv_;
    LineLogger log_;
};

// With no transaction passed and none active, ExecSQL starts one, commits it and leaves it idle.
// On the configuration database that is ConfigTransaction. The returned number is the count of
// rows affected.
TEST_F(MirrovanSqlTest, IdleTransactionIsStartedAndCommitted) {
    TIBTransaction& cfg = mv_.ConfigTransaction();
    ASSERT_FALSE(cfg.InTransaction());
    EXPECT_EQ(mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (1)"), 1);
    EXPECT_FALSE(cfg.InTransaction());
    EXPECT_EQ(CommittedRows(), 1);

    // Another database without a transaction: its default transaction.
    EXPECT_EQ(mv_.ExecSQL(*other_, "INSERT INTO T (ID) VALUES (2)"), 1);
    EXPECT_FALSE(other_->DefaultTransaction().InTransaction());
    EXPECT_EQ(CommittedRows(), 2);
}

// The rule for failures: a transaction that the call itself started is rolled back by it, whether
// it was passed in or is the configuration transaction, and the error still reaches the caller.
TEST_F(MirrovanSqlTest, IdleTransactionIsRolledBackAndTheErrorRaised) {
    TIBTransaction own(db_.get());
    EXPECT_THROW(mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (NULL)", &own), EIBInterBaseError);
    EXPECT_FALSE(own.InTransaction());
    EXPECT_THROW(mv_.QueryValue(*db_, "SELECT 1/0 FROM RDB$DATABASE"), EIBInterBaseError);
    EXPECT_FALSE(mv_.ConfigTransaction().InTransaction());
}

TEST_F(MirrovanSqlTest, CallersActiveTransactionIsLeftAsItWas) {
    TIBTransaction& cfg = mv_.ConfigTransaction();
    // Since cfg is already active, the calls below join it although none of them names it. They
    // neither commit it on success nor end it on failure.
    cfg.StartTransaction();
    EXPECT_EQ(mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (1)"), 1);
    EXPECT_TRUE(cfg.InTransaction());
    EXPECT_EQ(CommittedRows(), 0) << "the caller's transaction was committed";

    EXPECT_THROW(mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (NULL)"), EIBInterBaseError);
    EXPECT_TRUE(cfg.InTransaction()) << "the caller's transaction was ended on error";
    // This count runs inside the caller's transaction and so sees the uncommitted first row. The
    // failed insert undid nothing but itself.
    EXPECT_EQ(mv_.QueryValue(*db_, "SELECT COUNT(*) FROM T").AsInt64(), 1) << "earlier work was rolled back";
    EXPECT_TRUE(cfg.InTransaction());

    cfg.Commit();
    EXPECT_EQ(CommittedRows(), 1);
}

TEST_F(MirrovanSqlTest, ExecSQLSendsColonWordsUnchanged) {
    // A PSQL block with ":X" would be rewritten to a marker by a parameter scan.
    mv_.ExecSQL(*db_,
                "EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN SELECT 7 FROM RDB$DATABASE INTO :X; "
                "INSERT INTO T (ID, S) VALUES (:X, '10:30'); END");
    // Both colons arrived untouched: ID 7 was passed through the block's variable X, and the text
    // '10:30' was not taken for a parameter.
    EXPECT_EQ(mv_.QueryValue(*db_, "SELECT S FROM T WHERE ID = 7").AsString(), "10:30");
}

// The shape of the result follows the query: one column gives the plain value, several give an
// array, and no row gives NULL. For a single column, a missing row and a stored NULL therefore
// look the same.
TEST_F(MirrovanSqlTest, QueryValueShapes) {
    mv_.ExecSQL(*db_, "INSERT INTO T (ID, S, B) VALUES (1, 'one', 'blob text')");
    mv_.ExecSQL(*db_, "INSERT INTO T (ID, S) VALUES (2, NULL)");
    EXPECT_TRUE(mv_.QueryValue(*db_, "SELECT ID FROM T WHERE ID = 99").IsNull());
    EXPECT_EQ(mv_.QueryValue(*db_, "SELECT S FROM T WHERE ID = 1").AsString(), "one");
    EXPECT_TRUE(mv_.QueryValue(*db_, "SELECT S FROM T WHERE ID = 2").IsNull());
    // The content of the blob is returned as a string, not as a blob handle.
    EXPECT_EQ(mv_.QueryValue(*db_, "SELECT B FROM T WHERE ID = 1"), TVariant::FromString("blob text"));

    TVariant row;
    mv_.QueryValue(*db_, "SELECT ID, S, B FROM T WHERE ID = 1", row);
    ASSERT_EQ(row.Kind(), TVarKind::Array);
    ASSERT_EQ(row.Count(), 3u);
    EXPECT_EQ(row.Items()[0].AsInt64(), 1);
    EXPECT_EQ(row.Items()[1].AsString(), "one");
    EXPECT_EQ(row.Items()[2].AsString(), "blob text");

    // The variable starts with a value so that the check can tell a result set to NULL from one
    // left untouched.
    row = TVariant::FromInt(5);
    mv_.QueryValue(*db_, "SELECT ID, S FROM T WHERE ID = 99", row);
    EXPECT_TRUE(row.IsNull());
}

TEST_F(MirrovanSqlTest, FailingStatementLogsTextAndParameters) {
    mv_.LogErrSQLCmds = true;
    mv_.LogErrSQLParams = true;
    TIBTransaction tr(db_.get());
    mv_.StartTransaction(tr);
    TIBSQL q(db_.get(), &tr);
    // The line break at the end is there to be trimmed: the logged statement below ends right
    // after the bracket.
    q.SetSQL("INSERT INTO T (ID, S) VALUES (:A, :B)\r\n");
    q.ParamByName("A").SetNull();
    // Each kind of character the log must escape is here: a quote, a control byte and a backslash.
    q.ParamByName("B").SetAsString("x'y\x01z\\");
    // The server's message is kept because the expected log line quotes it word for word.
    std::string message;
    try {
        mv_.SQLExecQuery(q);
        FAIL() << "no error";
    } catch (const EIBInterBaseError& e) {
        message = e.what();
    }
    ASSERT_EQ(log_.Lines.size(), 2u);
    EXPECT_EQ(log_.Lines[0], "3|T|SQL exec error \"" + message + "\" in \"INSERT INTO T (ID, S) VALUES (:A, :B)\"");
    EXPECT_EQ(log_.Lines[1], "3|T|\"A\"=NULL,\"B\"='x\\'y\\x01z\\\\'");
    // SQLExecQuery left the transaction active after the error, so ending it is up to the caller.
    mv_.Rollback(tr, false, false);
}

TEST_F(MirrovanSqlTest, ErrorLoggingFollowsItsSwitches) {
    // The two switches work independently, and each adds one line. With parameters alone switched
    // on, their line is the first and only one.
    struct Case {
        bool cmds, params;
        size_t lines;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}};
    for (const Case& c : cases) {
        // The logger belongs to the fixture and would otherwise carry lines from one case into the
        // next.
        log_.Lines.clear();
        mv_.LogErrSQLCmds = c.cmds;
        mv_.LogErrSQLParams = c.params;
        TIBTransaction tr(db_.get());
        tr.StartTransaction();
        TIBSQL q(db_.get(), &tr);
        q.SetSQL("INSERT INTO T (ID) VALUES (:A)");
        q.ParamByName("A").SetNull();
        EXPECT_THROW(mv_.SQLExecQuery(q), EIBInterBaseError);
        EXPECT_EQ(log_.Lines.size(), c.lines) << c.cmds << c.params;
        if (c.params && !log_.Lines.empty()) {
            EXPECT_EQ(log_.Lines[0], "3|T|\"A\"=NULL");
        }
    }
    // A statement that fails while preparing has no parameters to show.
    log_.Lines.clear();
    mv_.LogErrSQLCmds = mv_.LogErrSQLParams = true;
    EXPECT_THROW(mv_.ExecSQL(*db_, "INSERT INTO NO_SUCH (ID) VALUES (1)"), EIBInterBaseError);
    ASSERT_EQ(log_.Lines.size(), 1u);
    // The rest of the line is the server's own wording, so just the beginning is compared.
    EXPECT_EQ(log_.Lines[0].rfind("3|T|SQL exec error \"", 0), 0u) << log_.Lines[0];
}

TEST_F(MirrovanSqlTest, FailingProcedureLogsTextAndDirections) {
    mv_.ExecSQL(*db_,
                "CREATE PROCEDURE P (A INTEGER, B VARCHAR(10)) RETURNS (C INTEGER) AS "
                "BEGIN INSERT INTO T (ID, S) VALUES (:A, :B); C = 1; END");
    mv_.LogErrSQLCmds = true;
    mv_.LogErrSQLParams = true;
    TIBTransaction tr(db_.get());
    mv_.StartTransaction(tr);
    TIBStoredProc proc(db_.get(), &tr);
    proc.SetStoredProcName("P");
    proc.Prepare();
    proc.ParamByName("A").SetNull();
    proc.ParamByName("B").SetAsString("x'y");
    std::string message;
    try {
        mv_.ExecProc(proc);
        FAIL() << "no error";
    } catch (const EIBInterBaseError& e) {
        message = e.what();
    }
    ASSERT_EQ(log_.Lines.size(), 2u);
    EXPECT_EQ(log_.Lines[0], "3|T|SQL exec error \"" + message + "\" in \"" + proc.StatementText() + "\"");
    const std::string params = "3|T|\"A\":I=NULL,\"B\":I='x\\'y',\"C\":O=";  // the output holds no result yet
    EXPECT_EQ(log_.Lines[1].substr(0, params.size()), params) << log_.Lines[1];
    mv_.Rollback(tr, false, false);

    // The same call with good values runs through and fills the output.
    mv_.StartTransaction(tr);
    // A alone is replaced; B still holds "x'y" from the failed call. The prepared procedure is
    // used again in a new transaction on the same object.
    proc.ParamByName("A").SetAsInteger(4);
    mv_.ExecProc(proc);
    EXPECT_EQ(proc.ParamByName("C").AsInteger(), 1);
    mv_.Commit(tr, false);
}

TEST_F(MirrovanSqlTest, VerboseLogOnlyWhenSwitchedOn) {
    mv_.VerboseLog("quiet");
    mv_.LogVerbose = true;
    mv_.VerboseLog("loud");
    ASSERT_EQ(log_.Lines.size(), 1u);
    EXPECT_EQ(log_.Lines[0], "0|T|loud");
}

// Ends the attachment of victim from another connection, as an administrator
// who kills a session does.
void KillAttachment(TMirrovan& mv, TIBDatabase& victim, TIBDatabase& killer) {
    // The id has to be asked for on the victim itself, as CURRENT_CONNECTION names the connection
    // that runs the query.
    int64_t id = mv.QueryValue(victim, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE").AsInt64();
    // Deleting a row of MON$ATTACHMENTS makes Firebird end that attachment. The victim's own
    // object does not notice until its next call to the server.
    mv.ExecSQL(killer, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));
}

TEST_F(MirrovanSqlTest, RollbackAfterLostConnection) {
    for (bool ignoreLost : {true, false}) {
        // The first pass ends with the connection closed, so the second has to open it again.
        if (!db_->Connected()) db_->Open();
        TIBTransaction tr(db_.get());
        mv_.StartTransaction(tr);
        mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (1)", &tr);
        KillAttachment(mv_, *db_, *other_);
        if (ignoreLost) {
            // The last argument decides whether a lost connection is swallowed or raised. Either
            // way the connection is closed and the transaction is no longer active, as the checks
            // after the branch demand.
            EXPECT_NO_THROW(mv_.Rollback(tr, false, true));
        } else {
            try {
                mv_.Rollback(tr, false, false);
                FAIL() << "no error";
            } catch (const EIBInterBaseError& e) {
                EXPECT_TRUE(IsConnectionLostError(e)) << e.what();
            }
        }
        EXPECT_FALSE(db_->Connected()) << "the dead connection was not closed";
        EXPECT_FALSE(tr.InTransaction());
    }
    db_->Open();  // a closed dead connection opens again
    // The server discarded the inserts of both passes, since neither was committed.
    EXPECT_EQ(mv_.QueryValue(*db_, "SELECT COUNT(*) FROM T").AsInt64(), 0);
}

// A failing statement also closes the dead connection, not just a rollback. After Open the same
// configuration transaction serves again without being set up anew.
TEST_F(MirrovanSqlTest, StatementOnLostConnectionClosesIt) {
    KillAttachment(mv_, *db_, *other_);
    EXPECT_THROW(mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (1)"), EIBInterBaseError);
    EXPECT_FALSE(db_->Connected());
    db_->Open();
    EXPECT_EQ(mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (1)"), 1);
}

// The answer depends on the type of the exception, its error codes and the state of the database
// given, not on the message: two of the errors below speak of a connection and still do not count.
TEST_F(MirrovanSqlTest, IsConnectionLostAnswers) {
    // A server error that is no lost connection, with the connection alive.
    try {
        mv_.ExecSQL(*db_, "INSERT INTO T (ID) VALUES (NULL)");
    } catch (const EIBInterBaseError& e) {
        EXPECT_FALSE(IsConnectionLost(e, db_.get()));
    }
    // Other exceptions never count, whatever they say.
    EXPECT_FALSE(IsConnectionLost(EIBClientError("connection lost"), db_.get()));
    EXPECT_FALSE(IsConnectionLost(EMirrovanError("Error writing data to the connection", 1), db_.get()));
    EXPECT_FALSE(IsConnectionLost(std::runtime_error("network error"), nullptr));
    // A lost-connection code: true without a database, and false for a
    // database on which no call lost its connection (the error is another
    // connection's).
    EIBInterBaseError lost("Error reading data from the connection", {335544726}, -902);
    EXPECT_TRUE(IsConnectionLost(lost, nullptr));
    EXPECT_FALSE(IsConnectionLost(lost, db_.get()));
    // Asking the question has no side effect on a live connection.
    EXPECT_TRUE(db_->Connected());
    EIBInterBaseError shutdown("connection shutdown", {335544856, 335545094}, -902);
    EXPECT_TRUE(IsConnectionLost(shutdown, nullptr));
}

TEST(SqlText, EscapesAndTrims) {
    // Control bytes become \x and two hex digits, while 0x7F and bytes above it pass unchanged.
    // The explicit length 3 keeps the zero byte, at which a plain C string would end.
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"plain", "plain"},
                 {"x'y", "x\\'y"},
                 {"a\\b", "a\\\\b"},
                 {std::string("\x00\x1F\t", 3), "\\x00\\x1F\\x09"},
                 {"\x7F\xE4", "\x7F\xE4"}};
    for (const Case& c : cases) EXPECT_EQ(EscapeLogValue(c.in), c.out);
    EXPECT_EQ(TrimLineEnds("a\r\n\n\r"), "a");
    // Line ends are removed at the end of the text and nowhere else; the blank and the inner break
    // stay.
    EXPECT_EQ(TrimLineEnds("a \r\nb"), "a \r\nb");
    // The value is quoted even when it is a number.
    EXPECT_EQ(LogParamItem("P", TVariant::FromInt(5), "I/O"), "\"P\":I/O='5'");
    // The function returns a C string, so the content is compared and not the pointer.
    EXPECT_STREQ(ParamDirectionLetter(TParamType::Unknown), "U");
    EXPECT_STREQ(ParamDirectionLetter(TParamType::InputOutput), "I/O");
    EXPECT_STREQ(ParamDirectionLetter(TParamType::Result), "R");
}

}  // namespace
}  // namespace mirro::test
