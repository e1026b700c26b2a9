// The database target on the live server: plain application, extended
// conflict checking with its conflict records, insert / update mangling,
// relog into the target's own log and the report into its manual log.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/Streams.h"
#include "engine/package/PackageBlocks.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;
using Fx = test::ReplRunFixture;

const char* kAllRows = "SELECT ID, A FROM T ORDER BY ID";

class TargetIB : public ::testing::Test {
protected:
    // Table T (ID key, A type 2 with aOptions, B type 2) with relOptions; rows
    // put in before the installation are not logged.
    void SetUpTable(int aOptions, int relOptions, const std::vector<std::string>& sourceRows,
                    const std::vector<std::string>& targetRows) {
        fx_.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20), B INTEGER)",
                     {{"ID", 1}, {"A", 2, aOptions}, {"B", 2}}, relOptions);
        auto source = test::ConnectAdmin(fx_.SourceName());
        for (const std::string& row : sourceRows) Exec(*source, "INSERT INTO T VALUES (" + row + ")");
        auto target = test::ConnectAdmin(fx_.TargetAName());
        for (const std::string& row : targetRows) Exec(*target, "INSERT INTO T VALUES (" + row + ")");
        fx_.Install();
    }
    void Change(const std::vector<std::string>& statements) {
        auto user = fx_.User();
        for (const std::string& sql : statements) Exec(*user, sql);
    }
    std::vector<std::string> TargetRows(const std::string& name, const std::string& sql = kAllRows) {
        return Rows(*test::ConnectAdmin(name), sql);
    }
    std::string Stats() {
        return Query(fx_.Config(),
                     "SELECT S_INSERT||'/'||S_UPDATE||'/'||S_DELETE||'/'||S_CONFLICT||'/'||S_ERROR "
                     "FROM RELATIONS WHERE RELATIONID=1");
    }
    // The conflict record stored with a manual-log row.
    static TConflictRecord Conflict(TIBDatabase& db, int seqId) {
        TIBTransaction tr(&db);
        tr.StartTransaction();
        TIBSQL q(&db, &tr);
        q.SetSQL("SELECT CONFLICT FROM \"REPL$MAN\" WHERE SEQID=" + std::to_string(seqId));
        q.ExecQuery();
        TMemoryStream stream(q.Eof() ? std::string() : q.Fields(0).AsString());
        q.Close();
        tr.Commit();
        return ReadConflictRecord(stream);
    }

    Fx fx_;
};

TEST_F(TargetIB, PlainApplyLeavesMissingRowsAndClassifiesServerErrors) {
    SetUpTable(0, 0, {"2, 's', 0"}, {"1, 't', 0"});
    Change(
        {"INSERT INTO T VALUES (1, 'new', 1)", "UPDATE T SET A='u' WHERE ID=2", "INSERT INTO T VALUES (5, 'five', 5)"});
    fx_.Run(0, {Fx::kTargetA});
    // The insert of an existing key failed alone; the update of a missing row
    // changed nothing; the last insert arrived.
    EXPECT_EQ(TargetRows(fx_.TargetAName()), (std::vector<std::string>{"1|t", "5|five"}));
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||Database error \""), 1);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "(#1) on target table \"T\". PK: 1"), 1);
    EXPECT_EQ(fx_.LogMasks(), "6,6,6");
    EXPECT_EQ(Stats(), "1/1/0/0/1");
}

TEST_F(TargetIB, ExtendedChecksReportRecordAndFieldConflicts) {
    // A: a delete conflict keeps the row (256); an update conflict keeps the
    // target value and fails the record with a field conflict (16).
    SetUpTable(256 | 16, 0, {"3, 'x', 1", "4, 'x', 1"}, {"3, 'changed', 1", "4, 'other', 1"});
    Change({"DELETE FROM T WHERE ID=3", "UPDATE T SET A='new', B=2 WHERE ID=4"});
    fx_.Run(8 | 2, {Fx::kTargetA});

    // Nothing changed in the target: the record conflict wrote nothing, the
    // field conflict's write was undone.
    EXPECT_EQ(TargetRows(fx_.TargetAName(), "SELECT ID, A, B FROM T ORDER BY ID"),
              (std::vector<std::string>{"3|changed|1", "4|other|1"}));
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||Record conflict (#1) in target table \"T\", PK: 3:\r\n\"A\""), 1);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||Field conflict (#2) in target table \"T\", PK: 4:\r\n\"A\""), 1);
    EXPECT_EQ(Stats(), "0/0/0/2/0");
    // Report to source: both changes wait in the source's manual log for
    // target A, with the error text and the conflict record.
    auto source = test::ConnectAdmin(fx_.SourceName());
    EXPECT_EQ(Rows(*source, "SELECT SEQID, DBMASK FROM \"REPL$MAN\" ORDER BY SEQID"),
              (std::vector<std::string>{"1|1", "2|1"}));
    EXPECT_NE(Query(*source, "SELECT DESCRIPTION FROM \"REPL$MAN\" WHERE SEQID=2").find(": Field conflict (#2)"),
              std::string::npos);
    struct Expected {
        int seq;
        uint8_t kind;
        std::string sourceValue, targetValue;
    };
    for (const Expected& e : {Expected{1, 2, "x", "changed"}, Expected{2, 3, "x", "other"}}) {
        TConflictRecord record = Conflict(*source, e.seq);
        EXPECT_EQ(record.Kind, e.kind) << e.seq;
        EXPECT_EQ(record.DBId, Fx::kTargetA);
        EXPECT_EQ(record.TableName, "T");
        ASSERT_EQ(record.Fields.size(), 1u) << e.seq;
        EXPECT_EQ(record.Fields[0].SourceName, "A");
        EXPECT_EQ(record.Fields[0].SourceValue.Value.AsString(), e.sourceValue);
        EXPECT_EQ(record.Fields[0].TargetName, "A");
        EXPECT_EQ(record.Fields[0].TargetValue.Value.AsString(), e.targetValue);
    }
    EXPECT_EQ(fx_.LogMasks(), "6,6");
}

TEST_F(TargetIB, ExtendedChecksWithoutMarksApplyNormally) {
    // Old value equal to the target: no conflict, the field is updated.
    SetUpTable(16, 0, {"4, 'x', 1"}, {"4, 'x', 1"});
    Change({"UPDATE T SET A='new', B=2 WHERE ID=4", "UPDATE T SET B=3 WHERE ID=4"});
    fx_.Run(8, {Fx::kTargetA});
    EXPECT_EQ(TargetRows(fx_.TargetAName(), "SELECT ID, A, B FROM T"), (std::vector<std::string>{"4|new|3"}));
    EXPECT_EQ(Stats(), "0/2/0/0/0");
}

TEST_F(TargetIB, ExtendedChecksLookOnlyAtFieldsWithConflictBits) {
    // B is never updated (option 2) and has no column in target A: extended
    // updates and deletes do not look it up.
    fx_.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20), B INTEGER)",
                 {{"ID", 1}, {"A", 2, 16 | 256}, {"B", 2, 2}});
    for (const std::string& name : {fx_.SourceName(), fx_.TargetAName()})
        Exec(*test::ConnectAdmin(name), "INSERT INTO T VALUES (1, 'x', 0)");
    Exec(*test::ConnectAdmin(fx_.SourceName()), "INSERT INTO T VALUES (2, 'y', 0)");
    Exec(*test::ConnectAdmin(fx_.TargetAName()), "INSERT INTO T (ID, A) VALUES (2, 'y')");
    Exec(*test::ConnectAdmin(fx_.TargetAName()), "ALTER TABLE T DROP B");
    fx_.Install();
    Change({"UPDATE T SET A='new', B=5 WHERE ID=1", "DELETE FROM T WHERE ID=2"});
    fx_.Run(8, {Fx::kTargetA});
    EXPECT_EQ(TargetRows(fx_.TargetAName()), (std::vector<std::string>{"1|new"}));
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||"), 0);
    EXPECT_EQ(Stats(), "0/1/1/0/0");
}

TEST_F(TargetIB, ManglingTurnsInsertsAndUpdatesAround) {
    SetUpTable(0, 2, {"2, 's', 0", "3, 's3', 0"}, {"1, 't', 0", "4, 't4', 0"});
    Change(
        {"INSERT INTO T VALUES (1, 'i', 0)", "UPDATE T SET A='u' WHERE ID=2", "UPDATE T SET ID=4, A='k' WHERE ID=3"});
    fx_.Run(8, {Fx::kTargetA, Fx::kTargetB});
    const std::vector<std::string> expected = {"1|i", "2|u", "4|k"};
    EXPECT_EQ(TargetRows(fx_.TargetAName()), expected);
    // Target B sees every record with its logged action again.
    EXPECT_EQ(TargetRows(fx_.TargetBName()), expected);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||Inserted record (#1) does exist in target table \"T\". PK: 1"), 1);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "0||Mangling operation \"I\"->\"U\" of record (#1), target table \"T\". PK: 1"), 1);
    // Target A: update by the new key; target B: twice missing, so an insert.
    EXPECT_EQ(Fx::Count(fx_.dbLog, "0||Mangling operation \"U\"->\"U\" of record (#3), target table \"T\". PK: 3"), 2);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "0||Mangling operation \"U\"->\"I\" of record (#3), target table \"T\". PK: 3"), 1);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "0||Mangling operation \"U\"->\"I\" of record (#2), target table \"T\". PK: 2"), 2);
    EXPECT_EQ(fx_.LogMasks(), "4,4,4");
}

TEST_F(TargetIB, MissingRowWithoutManglingIsAKeyFailure) {
    SetUpTable(0, 0, {"2, 's', 0"}, {});
    Change({"UPDATE T SET A='u' WHERE ID=2"});
    fx_.Run(8 | 2, {Fx::kTargetA});
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||Updated record (#1) doesn't exist in target table \"T\". PK: 2"), 1);
    TConflictRecord record = Conflict(*test::ConnectAdmin(fx_.SourceName()), 1);
    EXPECT_EQ(record.Kind, 1);
    EXPECT_EQ(record.Fields.size(), 0u);
    EXPECT_EQ(Stats(), "0/0/0/1/0");
}

TEST_F(TargetIB, RelogAndReportToTarget) {
    SetUpTable(0, 0, {}, {"2, 'there', 0"});
    Change({"INSERT INTO T VALUES (1, 'a', 7)"});
    fx_.Run(1, {Fx::kTargetA});
    auto target = test::ConnectAdmin(fx_.TargetAName());
    // Queued in the target's own log under its own bit with the values of
    // every field (the key from the source row); not applied.
    EXPECT_EQ(Rows(*target,
                   "SELECT SEQID||'/'||DBMASK||'/'||TRIM(REPLTYPE)||'/'||COALESCE(NEWPKEY,'') "
                   "FROM \"REPL$LOG\""),
              (std::vector<std::string>{"1/1/I/1"}));
    EXPECT_EQ(Rows(*target,
                   "SELECT TRIM(MODE), FIELDID, TRIM(DATATYPE), CAST(DATA_S AS VARCHAR(20)), DATA_I "
                   "FROM \"REPL$FIELD2\"(1,1,'',0)"),
              (std::vector<std::string>{"N|1|I|<null>|1", "N|2|S|a|<null>", "N|3|I|<null>|7"}));
    EXPECT_EQ(Rows(*target, kAllRows), (std::vector<std::string>{"2|there"}));
    EXPECT_EQ(Query(*target, "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"), "0");

    // An online-target run applies the queued change to the target itself.
    {
        TIBDatabase own;
        std::string prefix;
        fx_.Replicator().ConnectReplDatabase(own, 1, 1, Fx::kTargetA, true, prefix);
        fx_.Replicator().ReplicateOnline(own, prefix, {1}, {}, {Fx::kTargetA}, 16);
    }
    EXPECT_EQ(Rows(*target, kAllRows), (std::vector<std::string>{"1|a", "2|there"}));
    EXPECT_EQ(Rows(*target, "SELECT SEQID FROM \"REPL$LOG\""), (std::vector<std::string>{}));
    EXPECT_EQ(Query(*target, "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"), "1");

    // Report to target: the failed record goes into the target's manual log.
    Change({"INSERT INTO T VALUES (2, 'b', 0)"});
    fx_.Run(8 | 4, {Fx::kTargetA});
    EXPECT_EQ(Rows(*target, "SELECT SEQID, DBMASK FROM \"REPL$MAN\""), (std::vector<std::string>{"2|1"}));
    EXPECT_NE(Query(*target, "SELECT DESCRIPTION FROM \"REPL$MAN\"")
                  .find(": Inserted record (#2) does exist in target table \"T\". PK: 2\r\n"),
              std::string::npos);
    EXPECT_EQ(Conflict(*target, 2).Kind, 1);
    EXPECT_EQ(Rows(*target, "SELECT SEQID FROM \"REPL$LOG\""), (std::vector<std::string>{}));
    EXPECT_EQ(Rows(*target, "SELECT TRIM(MODE)||FIELDID FROM \"REPL$FIELD2\"(1,2,'',0)"),
              (std::vector<std::string>{"N1", "N2", "N3"}));
    EXPECT_EQ(fx_.LogMasks(), "6,6");
    EXPECT_EQ(Fx::Count(fx_.dbLog, "Cannot queue record"), 0);
}

TEST_F(TargetIB, LockedRowKeepsTheRecordForTheNextRun) {
    SetUpTable(0, 0, {"1, 'x', 0"}, {"1, 'x', 0"});
    Change({"UPDATE T SET A='new' WHERE ID=1"});
    // Another transaction holds the target row; it commits once the
    // replicator's update waits for it, which makes that update fail.
    auto holderDb = test::ConnectAdmin(fx_.TargetAName());
    TIBTransaction holder(holderDb.get());
    holder.StartTransaction();
    {
        TIBSQL q(holderDb.get(), &holder);
        q.SetSQL("UPDATE T SET B=9 WHERE ID=1");
        q.ExecQuery();
    }
    std::thread releaser([&] {
        auto monitor = test::ConnectAdmin(fx_.TargetAName());
        const std::string waiting =
            "SELECT COUNT(*) FROM MON$STATEMENTS S JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID=S.MON$ATTACHMENT_ID "
            "WHERE A.MON$USER='" +
            fx_.ReplUser() + "' AND S.MON$STATE=1 AND S.MON$SQL_TEXT STARTING WITH 'UPDATE'";
        for (int i = 0; i < 1200 && Query(*monitor, waiting) == "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.Commit();
    });
    fx_.Run(0, {Fx::kTargetA});
    releaser.join();
    // Not a replication error: logged, the bit stays, no statistics.
    EXPECT_EQ(fx_.LogMasks(), "7");
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||T U #1: "), 1);
    EXPECT_EQ(Stats(), "0/0/0/0/0");
    fx_.Run(0, {Fx::kTargetA});
    EXPECT_EQ(fx_.LogMasks(), "6");
    EXPECT_EQ(TargetRows(fx_.TargetAName(), "SELECT ID, A, B FROM T"), (std::vector<std::string>{"1|new|0"}));
}

TEST_F(TargetIB, FailedQueueingIntoTheManualLogIsLogged) {
    SetUpTable(0, 0, {}, {"2, 'there', 0"});
    Exec(*test::ConnectAdmin(fx_.TargetAName()), "DROP PROCEDURE \"REPL$FIELD_INSERT\"");
    Change({"INSERT INTO T VALUES (2, 'b', 0)"});
    fx_.Run(8 | 4, {Fx::kTargetA});
    EXPECT_EQ(Fx::Count(fx_.dbLog, "3||Cannot queue record (#1) into the manual log of target \"T\": "), 1);
    auto target = test::ConnectAdmin(fx_.TargetAName());
    EXPECT_EQ(Rows(*target, "SELECT SEQID FROM \"REPL$MAN\""), (std::vector<std::string>{}));
    EXPECT_EQ(Rows(*target, "SELECT SEQID FROM \"REPL$LOG\""), (std::vector<std::string>{}));
    // The record itself failed with its conflict and left the source's log.
    EXPECT_EQ(fx_.LogMasks(), "6");
    EXPECT_EQ(Stats(), "0/0/0/1/0");
}

TEST(TargetProcedure, CalledWithTheActionAndTheValues) {
    Fx fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    Exec(fx.Config(), "UPDATE RELATIONS SET TARGETTYPE='P', TARGETNAME='P_T'");
    auto target = test::ConnectAdmin(fx.TargetAName());
    Exec(*target, "CREATE TABLE PLOG (N INTEGER, OPER CHAR(1), ID INTEGER, A VARCHAR(20))");
    Exec(*target, "CREATE GENERATOR G_PLOG");
    Exec(*target,
         "CREATE PROCEDURE P_T (VAR$OPER CHAR(1), ID INTEGER, A VARCHAR(20)) AS BEGIN "
         "INSERT INTO PLOG VALUES (GEN_ID(G_PLOG, 1), :VAR$OPER, :ID, :A); END");
    Exec(*target, "GRANT INSERT ON PLOG TO PROCEDURE P_T");
    Exec(*target, "GRANT USAGE ON GENERATOR G_PLOG TO PROCEDURE P_T");
    fx.Install();
    Exec(*target, "GRANT EXECUTE ON PROCEDURE P_T TO " + fx.ReplUser());
    {
        auto user = fx.User();
        Exec(*user, "INSERT INTO T VALUES (7, 'O''Brien')");
        Exec(*user, "UPDATE T SET A='b' WHERE ID=7");
        Exec(*user, "DELETE FROM T WHERE ID=7");
    }
    fx.Run(0, {Fx::kTargetA, Fx::kScript});
    EXPECT_EQ(Rows(*target, "SELECT TRIM(OPER), ID, A FROM PLOG ORDER BY N"),
              (std::vector<std::string>{"I|7|O'Brien", "U|7|b", "D|7|<null>"}));
    const std::string script = fx.ScriptText();
    EXPECT_NE(script.find("/* #1 */\r\nEXECUTE PROCEDURE \"P_T\" ('I',/*\"ID\"=*/'7',/*\"A\"=*/'O''Brien');\r\n"
                          "/* #2 */\r\nEXECUTE PROCEDURE \"P_T\" ('U',/*\"ID\"=*/'7',/*\"A\"=*/'b');\r\n"
                          "/* #3 */\r\nEXECUTE PROCEDURE \"P_T\" ('D',/*\"ID\"=*/'7');\r\n"),
              std::string::npos)
        << script;
    EXPECT_EQ(fx.LogMasks(), "2,2,2");
    EXPECT_EQ(Query(*target, "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"), "3");
}

}  // namespace
}  // namespace mirro
