// Relation triggers on the live server: conditions, disabled and paused
// relations, wiping the log on delete, history schemas, refusals before any
// DDL, and a source shared by two schemas.
#include <gtest/gtest.h>

#include "admin/SystemObjects.h"
#include "base/Format.h"
#include "engine/MirrovanError.h"
#include "tests/admin/ReplFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;

std::string CountReplTables(TIBDatabase& db) {
    return Query(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING 'REPL$'");
}

TEST(RelationTriggers, ConditionDisabledPausedAndWipe) {
    test::ReplFixture fx;
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, W VARCHAR(10))");
    Exec(*source, "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY)");
    Exec(*source, "CREATE TABLE NOKEY (ID INTEGER)");
    fx.AddRelation(1, "C", {{"ID", 1}, {"V", 2}, {"W", 2}}, 1,
                   "declare variable X integer;\n{#IF UPDATE#}X = 0; IF ({#CXN#}.V = {#CXO#}.V) THEN VAR$COND = X;"
                   "{#IF ALL#}");
    fx.AddRelation(2, "D", {{"ID", 1}});
    Exec(fx.Config(), "UPDATE RELATIONS SET DISABLED='Y' WHERE RELATIONID=2");
    fx.AddRelation(3, "NOKEY", {{"ID", 2}});
    fx.Replicator().CreateSystemObjects(1, 255, 0, 0);

    EXPECT_EQ(Rows(*source, "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING 'TG_' "
                            "AND RDB$RELATION_NAME IN ('C','D','NOKEY') ORDER BY 1"),
              (std::vector<std::string>{"TG_D_REPL$C_1_1_1", "TG_I_REPL$C_1_1_1", "TG_U_REPL$C_1_1_1"}));

    Exec(*source, "INSERT INTO C VALUES (1, 10, 'a')");
    Exec(*source, "UPDATE C SET W='b' WHERE ID=1");   // V kept: suppressed by the condition
    Exec(*source, "UPDATE C SET V=11 WHERE ID=1");    // logged
    Exec(*source, "INSERT INTO D VALUES (1)");        // disabled relation: no trigger
    EXPECT_EQ(Rows(*source, "SELECT TRIM(REPLTYPE) FROM \"REPL$LOG\" ORDER BY SEQID"),
              (std::vector<std::string>{"I", "U"}));

    // Paused in the database's CONFIG: nothing logged, triggers stay.
    Exec(*source, "UPDATE \"REPL$CONFIG\" SET DISABLED='Y'");
    Exec(*source, "UPDATE C SET V=12 WHERE ID=1");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "2");
    Exec(*source, "UPDATE \"REPL$CONFIG\" SET DISABLED='N'");

    // The delete wipes the earlier rows of the key, then logs itself.
    Exec(*source, "DELETE FROM C WHERE ID=1");
    EXPECT_EQ(Rows(*source, "SELECT TRIM(REPLTYPE), OLDPKEY FROM \"REPL$LOG\""), std::vector<std::string>{"D|1"});
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$FIELD\" F WHERE NOT EXISTS "
                             "(SELECT 1 FROM \"REPL$LOG\" L WHERE L.SEQID=F.SEQID)"),
              "0");
}

TEST(RelationTriggers, HistorySchemaRecordsOldValues) {
    test::ReplFixture fx(1);
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE H (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
    fx.AddRelation(1, "H", {{"ID", 1}, {"V", 2}});
    fx.Replicator().CreateSystemObjects(1, 255, 0, 0);
    Exec(*source, "INSERT INTO H VALUES (1, 10)");
    Exec(*source, "UPDATE H SET ID=2, V=11");
    Exec(*source, "DELETE FROM H");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "0");
    std::vector<std::string> history = Rows(
        *source, "SELECT SEQID, TRIM(VERTYPE), OLDPKEY, NEWPKEY FROM \"REPL$HISTORY\" ORDER BY SEQID");
    ASSERT_EQ(history.size(), 3u);
    auto part = [](const std::string& row) { return row.substr(row.find('|')); };
    auto seq = [](const std::string& row) { return row.substr(0, row.find('|')); };
    EXPECT_EQ(part(history[0]), "|I|<null>|1");
    EXPECT_EQ(part(history[1]), "|U|1|2");
    EXPECT_EQ(part(history[2]), "|D|2|<null>");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$FIELD\" WHERE SEQID=" + seq(history[0])), "0");
    // Key (field 1) and value (field 2) before the change.
    EXPECT_EQ(Rows(*source, "SELECT FIELDID, DATA_I FROM \"REPL$FIELD2\"(1," + seq(history[1]) + ",NULL,NULL)"),
              (std::vector<std::string>{"1|1", "2|10"}));
    EXPECT_EQ(Rows(*source, "SELECT FIELDID, DATA_I FROM \"REPL$FIELD2\"(1," + seq(history[2]) + ",NULL,NULL)"),
              (std::vector<std::string>{"1|2", "2|11"}));

    // The replication user's changes are recorded too.
    fx.Forget(fx.ReplUser());
    fx.Replicator().CreateServerObjects(1, 0, 0);
    auto repl = test::ConnectAs(fx.SourceName(), fx.ReplUser(), fx.ReplPassword());
    Exec(*repl, "INSERT INTO H VALUES (3, 30)");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$HISTORY\""), "4");
}

TEST(RelationTriggers, RefusalsComeBeforeAnyDdl) {
    struct Case {
        const char* table;
        int relationId;
        int keyLength;
        const char* message;
    };
    const Case cases[] = {
        {"CREATE TABLE LONGNAMED_TABLE (ID VARCHAR(20) NOT NULL PRIMARY KEY)", 1, 10, "key length is 10"},
        {"CREATE TABLE LONGNAMED_TABLE (ID BLOB NOT NULL)", 1, 255, "cannot be written into a key text"},
        {"CREATE TABLE LONGNAMED_TABLE (X INTEGER)", 1, 255, "Field not found \"LONGNAMED_TABLE\".\"ID\""},
    };
    for (const Case& c : cases) {
        test::ReplFixture fx;
        auto source = test::ConnectAdmin(fx.SourceName());
        Exec(*source, c.table);
        fx.AddRelation(c.relationId, "LONGNAMED_TABLE", {{"ID", 1}});
        try {
            fx.Replicator().CreateSystemObjects(1, c.keyLength, 0, 0);
            ADD_FAILURE() << "installed: " << c.message;
        } catch (const EMirrovanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(CountReplTables(*source), "0") << c.message;
    }
    // A trigger of the relation's name on another table would leave the
    // relation unlogged (an existing trigger is never replaced).
    test::ReplFixture fx;
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE LONGNAMED_TABLE (ID INTEGER NOT NULL PRIMARY KEY)");
    Exec(*source, "CREATE TABLE OTHER (ID INTEGER)");
    Exec(*source, "CREATE TRIGGER \"TG_U_REPL$LONGNAMED__1_1_1\" FOR OTHER AFTER UPDATE AS BEGIN END");
    fx.AddRelation(1, "LONGNAMED_TABLE", {{"ID", 1}});
    try {
        fx.Replicator().CreateSystemObjects(1, 255, 0, 0);
        ADD_FAILURE() << "installed over a foreign trigger";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Trigger \"TG_U_REPL$LONGNAMED__1_1_1\" belongs to relation \"OTHER\"; relation "
                               "\"LONGNAMED_TABLE\" needs that name");
    }
    EXPECT_EQ(CountReplTables(*source), "0");
}

TEST(RelationTriggers, SharedSourceKeepsWhatTheOtherSchemaUses) {
    test::ReplFixture fx;
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE A1 (ID INTEGER NOT NULL PRIMARY KEY)");
    Exec(*source, "CREATE TABLE A2 (ID INTEGER NOT NULL PRIMARY KEY)");
    fx.AddRelation(1, "A1", {{"ID", 1}});
    Exec(fx.Config(), "INSERT INTO SCHEMATA (SCHEMAID,NAME) VALUES (2,'t')");
    Exec(fx.Config(), "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,REPLUSER) VALUES (2,0,1,'OTHER')");
    Exec(fx.Config(), "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER) VALUES (2,1,2,1,'OTHER')");
    Exec(fx.Config(), "INSERT INTO RELATIONS (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME) VALUES (2,1,1,'A2')");
    Exec(fx.Config(), "INSERT INTO FIELDS (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE) "
                      "VALUES (2,1,1,1,'ID',1)");
    fx.Replicator().CreateSystemObjects(1, 255, 0, 0);
    fx.Replicator().CreateSystemObjects(2, 255, 0, 0);
    Exec(*source, "INSERT INTO A1 VALUES (1)");
    Exec(*source, "INSERT INTO A2 VALUES (1)");
    source.reset();

    fx.Replicator().DropSystemObjects(1, 0, 0, false);
    source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(Rows(*source, "SELECT SCHEMAID FROM \"REPL$LOG\""), std::vector<std::string>{"2"});
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING 'REPL$'"), "6");
    Exec(*source, "INSERT INTO A2 VALUES (2)");
    Exec(*source, "INSERT INTO A1 VALUES (2)");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "2");
    source.reset();

    fx.Replicator().DropSystemObjects(2, 0, 0, false);
    source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(CountReplTables(*source), "0");
}

}  // namespace
}  // namespace mirro
