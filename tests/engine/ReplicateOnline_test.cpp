// The online run on the live server: changes that an ordinary user makes in
// a source arrive in two database targets and a script target, and the log
// is emptied.
#include <gtest/gtest.h>
#include <algorithm>

#include "base/Format.h"
#include "engine/MirrovanError.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Rows;
using test::RunField;

const char* kAllTypes =
    "CREATE TABLE T_ALL (K1 INTEGER NOT NULL, K2 VARCHAR(20) NOT NULL, F_SMALL SMALLINT, F_INT INTEGER, "
    "F_BIG BIGINT, F_NUM NUMERIC(18,4), F_DBL DOUBLE PRECISION, F_DATE DATE, F_TIME TIME, F_TS TIMESTAMP, "
    "F_CHAR CHAR(5), F_VC VARCHAR(1000), F_BOOL BOOLEAN, F_MEMO BLOB SUB_TYPE 1, F_BIN BLOB SUB_TYPE 0, "
    "PRIMARY KEY (K1, K2))";

const std::vector<RunField> kAllTypesFields = {
    // Type 2 fields travel as logged values, type 3 fields are read from the
    // source row.
    {"K1", 1},     {"K2", 1},   {"F_SMALL", 2}, {"F_INT", 2}, {"F_BIG", 2},  {"F_NUM", 2},  {"F_DBL", 2}, {"F_DATE", 2},
    {"F_TIME", 3}, {"F_TS", 2}, {"F_CHAR", 3},  {"F_VC", 2},  {"F_BOOL", 3}, {"F_MEMO", 2}, {"F_BIN", 2}};

const char* kAllRows = "SELECT * FROM T_ALL ORDER BY K1, K2";

TEST(ReplicateOnline, OrdinaryUsersChangesArriveInEveryTarget) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T_ALL", kAllTypes, kAllTypesFields);
    fx.Install();
    {
        auto user = fx.User();
        Exec(*user,
             "INSERT INTO T_ALL VALUES (1, 'a', -5, 123456, 9223372036854775807, 12345678901234.5678, 2.5, "
             "DATE '2024-02-29', TIME '13:14:15.1234', TIMESTAMP '2024-02-29 13:14:15.1234', 'ab', "
             "'O''Brien \xC3\xA4', TRUE, 'memo */ text \\ here', x'00FF10')");
        Exec(*user, "INSERT INTO T_ALL (K1, K2) VALUES (2, 'nulls')");
        Exec(*user, "INSERT INTO T_ALL (K1, K2, F_VC, F_NUM) VALUES (3, 'gone', 'x', -0.0001)");
        Exec(*user, "INSERT INTO T_ALL (K1, K2, F_INT, F_MEMO) VALUES (4, 'old', 7, 'm')");
        Exec(*user,
             "UPDATE T_ALL SET F_INT=NULL, F_BIG=-9223372036854775808, F_NUM=0.0001, F_DBL=1e-300, "
             "F_MEMO='changed' WHERE K1=1");
        Exec(*user, "UPDATE T_ALL SET K2='new', F_INT=8, F_BIN=x'0102' WHERE K1=4");
        Exec(*user, "DELETE FROM T_ALL WHERE K1=3");
    }
    fx.Run(0);

    auto source = test::ConnectAdmin(fx.SourceName());
    const std::vector<std::string> expected = Rows(*source, kAllRows);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx.TargetAName()), kAllRows), expected);
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx.TargetBName()), kAllRows), expected);
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_EQ(test::Query(*source, "SELECT COUNT(*) FROM \"REPL$FIELD\""), "0");
    // Seven records in each target; nothing failed.
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: \"db2\" I: 4/4  U: 2/2  D: 1/1"), 1);
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: \"db3\" I: 4/4  U: 2/2  D: 1/1"), 1);
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: \"script\" I: 4/4  U: 2/2  D: 1/1"), 1);
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "SchemaId #1: LOG: D:7, U:14  MAN: I:0, U:0"), 1);
    for (const std::string& line : fx.dbLog.Lines) EXPECT_NE(line.substr(0, 2), "3|") << line;
    // The statistics of the relation and the schema.
    EXPECT_EQ(test::Query(fx.Config(),
                          "SELECT S_INSERT||'/'||S_UPDATE||'/'||S_DELETE||'/'||S_CONFLICT||'/'||S_ERROR "
                          "FROM RELATIONS WHERE RELATIONID=1"),
              "12/6/3/0/0");
    // The targets' snapshot rows stand at the last record (SEQID 7).
    EXPECT_EQ(test::Query(*test::ConnectAdmin(fx.TargetAName()), "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"),
              "7");
    EXPECT_EQ(test::Query(*test::ConnectAdmin(fx.TargetBName()), "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=3"),
              "7");
    // The script holds the seven records after one stamp.
    const std::string script = fx.ScriptText();
    EXPECT_EQ(script.rfind("/* @", 0), 0u) << script;
    EXPECT_EQ(script.find("/* @", 1), std::string::npos);
    for (int seq = 1; seq <= 7; ++seq) EXPECT_NE(script.find(Format("/* #{} */\r\n", seq)), std::string::npos);
    // A second run finds nothing to do.
    fx.replLog.Lines.clear();
    fx.Run(0);
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: "), 0);
}

TEST(ReplicateOnline, BadArgumentsRaiseBeforeAnythingIsRead) {
    TMirrovan m;
    TIBDatabase unconnected;
    struct Case {
        TIntegerOpenArray schemaIds, tgtDBIds;
        uint16_t options;
        const char* message;
    };
    const Case cases[] = {
        {{1}, {2, 3}, 16, "Bad TgtDBIds value"},
        {{1}, {}, 16, "Bad TgtDBIds value"},
        {{0}, {}, 0, "Bad SchemaIds value"},
    };
    for (const Case& c : cases) {
        try {
            m.ReplicateOnline(unconnected, "REPL$", c.schemaIds, {}, c.tgtDBIds, c.options);
            ADD_FAILURE() << c.message;
        } catch (const EMirrovanError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.Code(), 0);
        }
    }
}

const char* kSmall = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))";
const std::vector<RunField> kSmallFields = {{"ID", 1}, {"A", 2}};

// Three inserts replicated to targets A and B (the script is filtered out).
class SecondTarget : public ::testing::Test {
protected:
    void SetUp() override {
        fx_.AddTable(1, "T", kSmall, kSmallFields);
        fx_.Install();
    }
    void Insert() {
        auto user = fx_.User();
        for (int id = 1; id <= 3; ++id) Exec(*user, Format("INSERT INTO T VALUES ({}, 'v{}')", id, id));
    }
    std::string Stats() {
        return test::Query(fx_.Config(), "SELECT S_INSERT||'/'||S_CONFLICT||'/'||S_ERROR FROM RELATIONS");
    }
    test::ReplRunFixture fx_;
};

TEST_F(SecondTarget, Succeeds) {
    Insert();
    fx_.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});
    EXPECT_EQ(fx_.LogMasks(), "4,4,4");
    EXPECT_EQ(Stats(), "6/0/0");
}

TEST_F(SecondTarget, Conflicts) {
    Exec(*test::ConnectAdmin(fx_.TargetBName()), "INSERT INTO T VALUES (2, 'there')");
    Insert();
    fx_.Run(8, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});
    // A conflict counts as served: both bits leave every row.
    EXPECT_EQ(fx_.LogMasks(), "4,4,4");
    EXPECT_EQ(Stats(), "5/1/0");
    EXPECT_EQ(test::ReplRunFixture::Count(fx_.replLog, "DB: \"db3\" I: 2/3  U: 0/0  D: 0/0"), 1);
}

// Targets send the statements of plain changes many to a request. A change
// that fails among them fails as it would by itself: its own error line, in
// the order of the changes, its statistics and counters (and, with report to
// source, its manual log entry); the changes around it are applied.
TEST(ReplicateOnline, ChangesFailingAmongOthersFailByThemselves) {
    for (int options : {0, 2}) {
        SCOPED_TRACE(options);
        test::ReplRunFixture fx;
        fx.AddTable(1, "T", kSmall, kSmallFields);
        Exec(*test::ConnectAdmin(fx.TargetAName()), "ALTER TABLE T ADD CONSTRAINT NOT_BAD CHECK (A<>'bad')");
        fx.Install();
        {
            auto user = fx.User();
            for (int id = 1; id <= 10; ++id)
                Exec(*user, Format("INSERT INTO T VALUES ({}, '{}')", id, id == 3 || id == 7 ? "bad" : "v"));
        }
        fx.Run(options, {test::ReplRunFixture::kTargetA});

        std::vector<std::string> errors;
        for (const std::string& line : fx.dbLog.Lines)
            if (line.substr(0, 2) == "3|") errors.push_back(line);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find("Database error \"Operation violates CHECK constraint NOT_BAD on view or table T"),
                  std::string::npos)
            << errors[0];
        EXPECT_NE(errors[0].find("(#3) on target table \"T\". PK: 3"), std::string::npos) << errors[0];
        EXPECT_NE(errors[1].find("(#7) on target table \"T\". PK: 7"), std::string::npos) << errors[1];
        for (const std::string& line : errors) EXPECT_EQ(line.find("block"), std::string::npos) << line;
        EXPECT_EQ(Rows(*test::ConnectAdmin(fx.TargetAName()), "SELECT ID FROM T ORDER BY ID"),
                  (std::vector<std::string>{"1", "2", "4", "5", "6", "8", "9", "10"}));
        EXPECT_EQ(fx.LogMasks(), "6,6,6,6,6,6,6,6,6,6");
        EXPECT_EQ(test::Query(*test::ConnectAdmin(fx.SourceName()), "SELECT LIST(SEQID) FROM \"REPL$MAN\""),
                  options == 2 ? "3,7" : "<null>");
        EXPECT_EQ(test::Query(fx.Config(), "SELECT S_INSERT||'/'||S_CONFLICT||'/'||S_ERROR FROM RELATIONS"), "8/0/2");
        EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: \"db2\" I: 8/10  U: 0/0  D: 0/0"), 1);
        EXPECT_EQ(
            test::Query(*test::ConnectAdmin(fx.TargetAName()), "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"),
            "10");
    }
}

// What a target that loses its connection keeps depends on the batch: the
// changes of its open batch are lost with it and keep their bits. The change
// that meets the cut is the first whose statement runs after it: in a batch,
// the statements of plain changes wait to be sent together, so that is the
// batch's first change.
TEST(SecondTargetLost, KeepsTheChangesItHasNotCommitted) {
    struct Case {
        int batchSize;
        const char* masks;
        const char* stats;
        const char* summary;
        const char* failed;  // the line of the change that met the cut
    };
    for (const Case& c : {Case{1, "4,6,6", "4/0/0", "DB: \"db3\" I: 1/2  U: 0/0  D: 0/0", "3||T I #2: "},
                          Case{500, "6,6,6", "3/0/0", "DB: \"db3\" I: 0/1  U: 0/0  D: 0/0", "3||T I #1: "}}) {
        SCOPED_TRACE(c.batchSize);
        test::ReplRunFixture fx;
        fx.AddTable(1, "T", kSmall, kSmallFields);
        fx.Install();
        fx.Replicator().BatchSize = c.batchSize;
        {
            auto user = fx.User();
            for (int id = 1; id <= 3; ++id) Exec(*user, Format("INSERT INTO T VALUES ({}, 'v{}')", id, id));
        }
        // After the first row, target B's connection is killed.
        fx.Replicator().OnUpdateStatus = [&](TMirrovan&, uint32_t, uint32_t count) {
            if (count == 1)
                Exec(*test::ConnectAdmin(fx.TargetBName()),
                     "DELETE FROM MON$ATTACHMENTS WHERE MON$USER='" + fx.ReplUser() + "'");
        };
        fx.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});
        // Target B keeps its bit on the rows it did not get; it is not tried
        // again.
        EXPECT_EQ(fx.LogMasks(), c.masks);
        EXPECT_EQ(test::Query(fx.Config(), "SELECT S_INSERT||'/'||S_CONFLICT||'/'||S_ERROR FROM RELATIONS"), c.stats);
        EXPECT_EQ(test::ReplRunFixture::Count(fx.dbLog, c.failed), 1);
        EXPECT_EQ(test::ReplRunFixture::Count(fx.dbLog, "||T I #"), 1);
        EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, c.summary), 1);
        // The next run serves the rest.
        fx.Replicator().OnUpdateStatus = nullptr;
        fx.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});
        EXPECT_EQ(fx.LogMasks(), "4,4,4");
        EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetBName()), "SELECT ID, A FROM T ORDER BY ID"),
                  (std::vector<std::string>{"1|v1", "2|v2", "3|v3"}));
    }
}

TEST_F(SecondTarget, StopRequestKeepsTheLaterRows) {
    Insert();
    fx_.Replicator().OnUpdateStatus = [&](TMirrovan& m, uint32_t, uint32_t count) {
        if (count == 1) m.Stopping = true;
    };
    fx_.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});
    EXPECT_EQ(fx_.LogMasks(), "4,7,7");
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx_.TargetAName()), "SELECT ID FROM T"), (std::vector<std::string>{"1"}));
}

TEST_F(SecondTarget, UnconfiguredRelationIsDroppedWithALine) {
    Insert();
    Exec(fx_.Config(), "DELETE FROM FIELDS");
    fx_.Run(0, {test::ReplRunFixture::kTargetA});
    EXPECT_EQ(fx_.LogMasks(), "6,6,6");
    EXPECT_EQ(test::ReplRunFixture::Count(fx_.dbLog,
                                          "3||Relation #1 of schema 1, group 1 is not configured: log row #2 "
                                          "(\"T\") is dropped for target \"db2\""),
              1);
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx_.TargetAName()), "SELECT ID FROM T"), (std::vector<std::string>{}));
}

TEST(ReplicateOnline, SummariesOfSchemasStayApart) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", kSmall, kSmallFields);
    // Schema 10 replicates T of the same source into T10 of target A.
    Exec(*test::ConnectAdmin(fx.TargetAName()), "CREATE TABLE T10 (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))");
    Exec(fx.Config(), "INSERT INTO SCHEMATA (SCHEMAID,NAME) VALUES (10,'ten')");
    for (const char* row : {"0,1,0", "1,2,1"})
        Exec(fx.Config(), Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                                 "VALUES (10,{},'{}','Rpw1')",
                                 row, fx.ReplUser()));
    Exec(fx.Config(),
         "INSERT INTO RELATIONS (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME) "
         "VALUES (10,1,1,'T','T10')");
    Exec(fx.Config(),
         "INSERT INTO FIELDS (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
         "VALUES (10,1,1,1,'ID',1,'ID')");
    fx.Install();
    fx.Replicator().CreateSystemObjects(10, 255, 0, 0);
    fx.Replicator().CreateSystemObjects(10, 255, 1, test::ReplRunFixture::kTargetA);
    Exec(*test::ConnectAdmin(fx.TargetAName()), "GRANT ALL ON T10 TO " + fx.ReplUser());
    Exec(*fx.User(), "INSERT INTO T VALUES (1, 'a')");
    // The replication user's own changes are not logged: the current row now
    // differs from what the insert logged, which is what the targets get.
    Exec(*test::ConnectAdmin(fx.SourceName()), "GRANT UPDATE ON T TO " + fx.ReplUser());
    Exec(*test::ConnectAs(fx.SourceName(), fx.ReplUser(), "Rpw1"), "UPDATE T SET A='not logged'");
    fx.Run(0, {}, {});
    EXPECT_EQ(fx.replLog.Lines, (std::vector<std::string>{
                                    "0||SchemaId #1: LOG: D:1, U:2  MAN: I:0, U:0",
                                    "0||DB: \"db2\" I: 1/1  U: 0/0  D: 0/0",
                                    "0||DB: \"db3\" I: 1/1  U: 0/0  D: 0/0",
                                    "0||DB: \"script\" I: 1/1  U: 0/0  D: 0/0",
                                    "0||SchemaId #10: LOG: D:1, U:0  MAN: I:0, U:0",
                                    "0||DB: \"db2\" I: 1/1  U: 0/0  D: 0/0",
                                }));
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetAName()), "SELECT ID FROM T10"), (std::vector<std::string>{"1"}));
    for (const std::string& target : {fx.TargetAName(), fx.TargetBName()})
        EXPECT_EQ(test::Rows(*test::ConnectAdmin(target), "SELECT ID||A FROM T"), (std::vector<std::string>{"1a"}));
}

// The current source row and the logged values of a change are read only
// when a target needs them: the row for a value that was not logged, the
// logged values not for a plain delete. When such a read fails, the source's
// error keeps the change's bit and stops the target; it never counts as a
// failure of the target.
TEST(ReplicateOnline, TheSourceIsReadOnlyForWhatATargetNeeds) {
    // The replication user may no longer read the table.
    const std::vector<std::string> rowUnreadable = {"REVOKE SELECT ON T FROM {}"};
    // The logged text is longer than any text value: reading it fails.
    const std::vector<std::string> valuesUnreadable = {
        "UPDATE \"REPL$FIELD\" SET DATA=CAST(LPAD('',30000,'y') AS BLOB SUB_TYPE 0)||LPAD('',30000,'y') "
        "WHERE DATATYPE='S'"};
    struct Case {
        const char* name;
        int fieldType;                                // of A: 2 logged, 3 taken from the current row
        const std::vector<std::string>& breakSource;  // {}: the replication user
        bool deleteRow;                               // the change is a delete of a replicated row
        const char* masks;
        const char* targetRows;
    };
    for (const Case& c : {
             Case{"logged values, no row", 2, rowUnreadable, false, "6", "1|a"},
             Case{"a value from the row", 3, rowUnreadable, false, "7", "<null>"},
             Case{"logged values unreadable", 2, valuesUnreadable, false, "7", "<null>"},
             Case{"a delete reads neither", 2, valuesUnreadable, true, "6", "<null>"},
         }) {
        SCOPED_TRACE(c.name);
        test::ReplRunFixture fx;
        fx.AddTable(1, "T", kSmall, {{"ID", 1}, {"A", c.fieldType}});
        fx.Install();
        Exec(*fx.User(), "INSERT INTO T VALUES (1, 'a')");
        if (c.deleteRow) {
            fx.Run(0, {});
            Exec(*fx.User(), "DELETE FROM T");
        }
        for (const std::string& statement : c.breakSource)
            Exec(*test::ConnectAdmin(fx.SourceName()), Format(fmt::runtime(statement), fx.ReplUser()));
        fx.dbLog.Lines.clear();
        fx.Run(0, {test::ReplRunFixture::kTargetA});
        EXPECT_EQ(fx.LogMasks(), c.masks);
        EXPECT_EQ(test::Query(*test::ConnectAdmin(fx.TargetAName()), "SELECT LIST(ID||'|'||A) FROM T"), c.targetRows);
        for (const std::string& line : fx.dbLog.Lines) EXPECT_EQ(line.find("Database error"), std::string::npos);
        EXPECT_EQ(test::ReplRunFixture::Count(fx.dbLog, "changes after #"), std::string(c.masks) == "7" ? 1 : 0);
    }
}

// The current rows of many changes are read through one cursor per relation
// along the log (a relation whose key is one integer column), the others by
// a select per change. Either way every change gets the row of its own key
// as the snapshot holds it: a row whose key changed or that is gone has none,
// and a log row handed to two targets gets the same row in both.
TEST(ReplicateOnline, EveryChangeGetsTheCurrentRowOfItsKey) {
    test::ReplRunFixture fx;
    // B is not logged: it comes from the current row.
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20), B VARCHAR(20))",
                {{"ID", 1}, {"A", 2}, {"B", 3}});
    fx.AddTable(2, "T_TEXT", "CREATE TABLE T_TEXT (CODE VARCHAR(10) NOT NULL PRIMARY KEY, B VARCHAR(20))",
                {{"CODE", 1}, {"B", 3}});
    fx.Install();
    {
        auto user = fx.User();
        for (int id = 1; id <= 6; ++id) {
            Exec(*user, Format("INSERT INTO T VALUES ({}, 'a{}', 'b{}')", id, id, id));
            Exec(*user, Format("INSERT INTO T_TEXT VALUES ('c{}', 'b{}')", id, id));
        }
        Exec(*user, "UPDATE T SET B='changed' WHERE ID IN (2, 5)");
        Exec(*user, "UPDATE T SET ID=16, A='moved' WHERE ID=6");
        Exec(*user, "UPDATE T_TEXT SET B='changed' WHERE CODE='c2'");
        Exec(*user, "DELETE FROM T WHERE ID=3");
        Exec(*user, "DELETE FROM T_TEXT WHERE CODE='c3'");
        Exec(*user, "INSERT INTO T VALUES (3, 'again', 'b3 again')");
        Exec(*user, "UPDATE T SET B=NULL WHERE ID=4");
    }
    fx.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});

    auto source = test::ConnectAdmin(fx.SourceName());
    // Only the script's bit (4) is left.
    EXPECT_EQ(test::Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\" WHERE DBMASK<>4"), "0");
    for (const char* query : {"SELECT ID||'|'||COALESCE(A,'-')||'|'||COALESCE(B,'-') FROM T ORDER BY ID",
                              "SELECT CODE||'|'||COALESCE(B,'-') FROM T_TEXT ORDER BY CODE"}) {
        SCOPED_TRACE(query);
        const std::vector<std::string> expected = Rows(*source, query);
        EXPECT_EQ(Rows(*test::ConnectAdmin(fx.TargetAName()), query), expected);
        EXPECT_EQ(Rows(*test::ConnectAdmin(fx.TargetBName()), query), expected);
    }
    for (const std::string& line : fx.dbLog.Lines) EXPECT_NE(line.substr(0, 2), "3|") << line;
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: \"db2\" I: 13/13  U: 5/5  D: 2/2"), 1);
    EXPECT_EQ(test::ReplRunFixture::Count(fx.replLog, "DB: \"db3\" I: 13/13  U: 5/5  D: 2/2"), 1);
}

// A relation id names a table of its group only: one run over two groups
// whose relations 1 are different tables reads each change's current row
// from its own group's table.
TEST(ReplicateOnline, TheCurrentRowComesFromTheTableOfTheChangesGroup) {
    test::ReplRunFixture fx;
    // B is not logged: it comes from the current row.
    for (int group : {1, 2})
        fx.AddTable(1, Format("T{}", group),
                    Format("CREATE TABLE T{} (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20), B VARCHAR(20))", group),
                    {{"ID", 1}, {"A", 2}, {"B", 3}}, 0, group);
    Exec(fx.Config(),
         "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) SELECT SCHEMAID,2,DBID,"
         "DBMASK,REPLUSER,REPLPSW FROM SCHEMADB WHERE SCHEMAID=1 AND GROUPID=1 AND DBID=2");
    fx.Install();
    {
        // The log answers group 1 first: group 2's changes come later in it
        // than group 1's, and carry the same keys.
        auto user = fx.User();
        for (int group : {1, 2})
            for (int id = 1; id <= 3; ++id)
                Exec(*user, Format("INSERT INTO T{0} VALUES ({1}, 'a{0}{1}', 'b{0}{1}')", group, id));
        Exec(*user, "UPDATE T2 SET B='changed' WHERE ID=2");
    }
    fx.Run(0, {test::ReplRunFixture::kTargetA});

    auto source = test::ConnectAdmin(fx.SourceName());
    for (const char* table : {"T1", "T2"}) {
        SCOPED_TRACE(table);
        const std::string query = Format("SELECT ID||'|'||A||'|'||B FROM {} ORDER BY ID", table);
        const std::vector<std::string> expected = Rows(*source, query);
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_EQ(Rows(*test::ConnectAdmin(fx.TargetAName()), query), expected);
    }
    for (const std::string& line : fx.dbLog.Lines) EXPECT_NE(line.substr(0, 2), "3|") << line;
}

// The logged values come through one cursor along the log, which reads the
// values ahead of the change a target is applying. The read failing for a
// later log row is the source's error: it never fails the change being
// applied, and no change is retired without being applied.
TEST(ReplicateOnline, AFailingReadAheadIsTheSourcesError) {
    test::ReplRunFixture fx;
    // B is not logged: looking for it moves the cursor past a row's values.
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20), B VARCHAR(20))",
                {{"ID", 1}, {"A", 2}, {"B", 3}});
    fx.Install();
    for (int id = 1; id <= 3; ++id) Exec(*fx.User(), Format("INSERT INTO T VALUES ({}, 'v{}', 'b')", id, id));
    auto source = test::ConnectAdmin(fx.SourceName());
    const std::string third = test::Query(*source, "SELECT MAX(SEQID) FROM \"REPL$LOG\"");
    // The third row's logged text is longer than any text value: reading it
    // fails, through the cursor as through FIELD2.
    Exec(*source,
         "UPDATE \"REPL$FIELD\" SET DATA=CAST(LPAD('',30000,'y') AS BLOB SUB_TYPE 0)||LPAD('',30000,'y') "
         "WHERE DATATYPE='S' AND SEQID=" +
             third);
    fx.Run(0, {test::ReplRunFixture::kTargetA});
    for (const std::string& line : fx.dbLog.Lines) EXPECT_EQ(line.find("Database error"), std::string::npos) << line;
    // A change whose bit for target A (1) is gone is in target A.
    const std::vector<std::string> masks =
        test::Rows(*source, "SELECT SEQID||'|'||DBMASK FROM \"REPL$LOG\" ORDER BY SEQID");
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_EQ(masks[2], third + "|7");
    const std::vector<std::string> applied = test::Rows(*test::ConnectAdmin(fx.TargetAName()), "SELECT ID FROM T");
    for (size_t i = 0; i < 2; ++i) {
        if (masks[i].substr(masks[i].find('|')) == "|6") {
            EXPECT_NE(std::find(applied.begin(), applied.end(), std::to_string(i + 1)), applied.end()) << masks[i];
        }
    }
    EXPECT_EQ(test::ReplRunFixture::Count(fx.dbLog, "changes after #"), 1);
}

}  // namespace
}  // namespace mirro
