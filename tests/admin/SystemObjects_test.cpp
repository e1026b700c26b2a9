// Installing the replication objects into a source and a target on the live
// server, logging ordinary users' changes exactly and none of the
// replication user's, and removing everything again.
#include <gtest/gtest.h>

#include <map>

#include "admin/SystemObjects.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/MirrovanError.h"
#include "tests/admin/ReplFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;

// Checks the change log from the first write to the final removal on a live server. The fixture
// gives source and target the same table, installs the objects in both and creates an ordinary
// user; the tests write as that user or as the replication user and read the REPL$ tables back, so
// who wrote decides what may appear. Logged fields are flattened into a map so that whole sets of
// values can be compared at once. The table has a two-part key, which makes the separator in
// packed keys visible.
const char* kAllTypesTable =
    "CREATE TABLE T_ALL (K1 INTEGER NOT NULL, K2 VARCHAR(20) NOT NULL, F_SMALL SMALLINT, F_INT INTEGER, "
    "F_BIG BIGINT, F_NUM NUMERIC(18,4), F_DBL DOUBLE PRECISION, F_DATE DATE, F_TIME TIME, F_TS TIMESTAMP, "
    "F_CHAR CHAR(5), F_VC VARCHAR(1000), F_BOOL BOOLEAN, F_MEMO BLOB SUB_TYPE 1, F_BIN BLOB SUB_TYPE 0, "
    "PRIMARY KEY (K1, K2))";

// The number is 1 for a key field and 2 for a data field. Keep the order: the position becomes the
// field id, so F_SMALL, the third entry, is logged as N3 or O3. Thirteen entries are data fields,
// the 13 in the size checks below.
const std::vector<std::pair<std::string, int>> kAllTypesFields = {
    {"K1", 1},     {"K2", 1},   {"F_SMALL", 2}, {"F_INT", 2}, {"F_BIG", 2},  {"F_NUM", 2},  {"F_DBL", 2}, {"F_DATE", 2},
    {"F_TIME", 2}, {"F_TS", 2}, {"F_CHAR", 2},  {"F_VC", 2},  {"F_BOOL", 2}, {"F_MEMO", 2}, {"F_BIN", 2}};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// FIELD2 rows of a log row as "mode fieldId code:value" (the value of the
// column of its code).
std::map<std::string, std::string> LoggedValues(TIBDatabase& db, const std::string& seqId) {
    // Keyed by mode and field id, so N4 and O4 hold the new and old value of field 4, and the
    // map's size is the number of logged values.
    std::map<std::string, std::string> values;
    for (const std::string& row :
         Rows(db,
              "SELECT TRIM(MODE)||FIELDID, TRIM(DATATYPE), DATA_I, DATA_D, DATA_T, DATA_S, DATA_M, DATA_B "
              "FROM \"REPL$FIELD2\"(1," +
                  seqId + ",NULL,NULL)")) {
        // Split on "|" only for the first columns; the values never hold "|".
        std::vector<std::string> parts;
        size_t start = 0;
        // Runs one step past the last character so that the final column, which has no separator
        // after it, is pushed as well.
        for (size_t i = 0; i <= row.size(); ++i)
            if (i == row.size() || row[i] == '|') {
                parts.push_back(row.substr(start, i - start));
                start = i + 1;
            }
        const std::string& code = parts[1];
        // The select list fixes the indexes. A row beginning N3|I|-5 becomes N3 with I:-5. Code N
        // marks NULL and matches no column, which gives "N:" with nothing after it.
        std::string value = code == "I"   ? parts[2]
                            : code == "D" ? parts[3]
                            : code == "T" ? parts[4]
                            : code == "S" ? parts[5]
                            : code == "M" ? parts[6]
                            : code == "B" ? parts[7]
                                          : "";
        values[parts[0]] = code + ":" + value;
    }
    return values;
}

// Each test gets a new object and runs the whole set-up again, which is why the tests can expect
// exact log and object counts.
class InstalledSchema : public ::testing::Test {
protected:
    void SetUp() override {
        auto source = test::ConnectAdmin(fx_.SourceName());
        Exec(*source, kAllTypesTable);
        auto target = test::ConnectAdmin(fx_.TargetName());
        Exec(*target, kAllTypesTable);
        // The relation must be configured before the installs, which take the capture triggers and
        // CONFIG rows from it.
        fx_.AddRelation(1, "T_ALL", kAllTypesFields);
        fx_.Forget(fx_.ReplUser());
        fx_.Replicator().CreateServerObjects(1, 0, 0);
        fx_.Replicator().CreateSystemObjects(1, 255, 0, 0);
        fx_.Replicator().CreateSystemObjects(1, 255, 1, 2);
        userPassword_ = "Upw1";
        user_ = fx_.CreateUser(userPassword_);
        // The user gets rights on T_ALL only, so logging has to work without any grant of its own
        // on the REPL$ tables.
        Exec(*source, "GRANT ALL ON T_ALL TO " + user_);
    }

    test::ReplFixture fx_;
    std::string user_, userPassword_;
};

TEST_F(InstalledSchema, OrdinaryUsersChangesAreLoggedExactly) {
    auto admin = test::ConnectAdmin(fx_.SourceName());
    auto user = test::ConnectAs(fx_.SourceName(), user_, userPassword_);
    // 1000 characters of two bytes each fill VARCHAR(1000) completely; a limit counted in bytes
    // would cut the value.
    const std::string umlauts = Repeat("\xC3\xA4", 1000);
    Exec(*user,
         "INSERT INTO T_ALL VALUES (1, 'a', -5, 123456, 9223372036854775807, 12345678901234.5678, 2.5, "
         "DATE '2024-02-29', TIME '13:14:15.1234', TIMESTAMP '2024-02-29 13:14:15.1234', 'ab', '" +
             umlauts + "', TRUE, 'memo text', x'00FF')");
    // Changes one key part and three data fields, one of them to NULL, so the log must show both
    // keys and exactly three old values.
    Exec(*user, "UPDATE T_ALL SET K2='b', F_INT=NULL, F_BIG=-9223372036854775808, F_NUM=0.0001 WHERE K1=1");
    Exec(*user, "DELETE FROM T_ALL WHERE K1=1");

    std::vector<std::string> log =
        Rows(*admin, "SELECT SEQID, TRIM(REPLTYPE), DBMASK, OLDPKEY, NEWPKEY FROM \"REPL$LOG\" ORDER BY SEQID");
    // ASSERT rather than EXPECT, because the lines below index three entries.
    ASSERT_EQ(log.size(), 3u);
    auto seq = [&](int i) { return log[i].substr(0, log[i].find('|')); };
    // Character 5 separates the key parts. The literals are split because a and b are hex digits:
    // written together, \x05a would be read as the single character 0x5A.
    const std::string k1a =
                          "1\x05"
                          "a",
                      k1b =
                          "1\x05"
                          "b";
    EXPECT_EQ(log[0].substr(log[0].find('|')), "|I|1|<null>|" + k1a);
    EXPECT_EQ(log[1].substr(log[1].find('|')), "|U|1|" + k1a + "|" + k1b);
    EXPECT_EQ(log[2].substr(log[2].find('|')), "|D|1|" + k1b + "|<null>");

    std::map<std::string, std::string> inserted = LoggedValues(*admin, seq(0));
    // BIGINT and NUMERIC(18,4) are logged as text, since a double could not hold
    // 9223372036854775807 or 12345678901234.5678 exactly. DATE becomes midnight and CHAR(5) keeps
    // its padding. The length 4 on the binary value keeps its zero byte from ending the string.
    std::map<std::string, std::string> expected = {
        {"N3", "I:-5"},
        {"N4", "I:123456"},
        {"N5", "S:9223372036854775807"},
        {"N6", "S:12345678901234.5678"},
        {"N7", "D:2.5"},
        {"N8", "T:2024-02-29 00:00:00.0000"},
        {"N10", "T:2024-02-29 13:14:15.1234"},
        {"N11", "S:ab   "},
        {"N12", "S:" + umlauts},
        {"N13", "S:TRUE"},
        {"N14", "M:memo text"},
        {"N15", std::string("B:\0\xFF", 4)},
    };
    // The date part of a logged TIME is not fixed by the test, so only its end is compared and the
    // entry is then erased. Presence is checked first because operator[] would create a missing
    // entry.
    ASSERT_TRUE(inserted.count("N9"));
    EXPECT_TRUE(inserted["N9"].ends_with(" 13:14:15.1234")) << inserted["N9"];
    inserted.erase("N9");
    EXPECT_EQ(inserted, expected);

    std::map<std::string, std::string> updated = LoggedValues(*admin, seq(1));
    EXPECT_EQ(updated["O4"], "I:123456");
    EXPECT_EQ(updated["O5"], "S:9223372036854775807");
    EXPECT_EQ(updated["O6"], "S:12345678901234.5678");
    EXPECT_EQ(updated["N4"], "N:");
    EXPECT_EQ(updated["N5"], "S:-9223372036854775808");
    EXPECT_EQ(updated["N6"], "S:0.0001");
    // Unchanged fields have no old value (blobs compared by content).
    EXPECT_EQ(updated.count("O3") + updated.count("O14") + updated.count("O15") + updated.count("O12"), 0u);
    // An update logs new values for all 13 data fields but old ones only for those that changed,
    // F_INT, F_BIG and F_NUM, hence 16.
    EXPECT_EQ(updated.size(), 13u + 3u);

    std::map<std::string, std::string> deleted = LoggedValues(*admin, seq(2));
    // A delete logs the values the update left behind, so F_INT is NULL here. All 13 old values
    // are present and no new ones.
    EXPECT_EQ(deleted["O4"], "N:");
    EXPECT_EQ(deleted["O5"], "S:-9223372036854775808");
    EXPECT_EQ(deleted["O13"], "S:TRUE");
    EXPECT_EQ(deleted.size(), 13u);
}

TEST_F(InstalledSchema, ReplicationUserWritesUnloggedAndRunsTheLogProcedures) {
    auto admin = test::ConnectAdmin(fx_.SourceName());
    auto user = test::ConnectAs(fx_.SourceName(), user_, userPassword_);
    // Leaves exactly one log row, against which the replication user's own writes are measured.
    Exec(*user, "INSERT INTO T_ALL (K1, K2) VALUES (7, 'u')");
    const std::string seq = Query(*admin, "SELECT SEQID FROM \"REPL$LOG\"");

    auto repl = test::ConnectAs(fx_.SourceName(), fx_.ReplUser(), fx_.ReplPassword());
    Exec(*repl, "INSERT INTO T_ALL (K1, K2, F_BIG) VALUES (8, 'r', 5)");
    Exec(*repl, "UPDATE T_ALL SET F_BIG=6 WHERE K1=8");
    Exec(*repl, "DELETE FROM T_ALL WHERE K1=8");
    EXPECT_EQ(Query(*admin, "SELECT COUNT(*) FROM \"REPL$LOG\""), "1");

    EXPECT_EQ(Rows(*repl, "SELECT SEQID, RELATIONNAME FROM \"REPL$LOG2\"(1,1)"),
              std::vector<std::string>{seq + "|T_ALL"});
    // The insert named only the key columns, yet all 13 data fields are returned.
    EXPECT_EQ(Rows(*repl, "SELECT COUNT(*) FROM \"REPL$FIELD2\"(1," + seq + ",NULL,NULL)").front(), "13");
    // GEN_ID with step 1 advances the generator, so this covers the right to draw new numbers and
    // not just to read them.
    EXPECT_NE(Query(*repl, "SELECT GEN_ID(\"REPL$GEN_SEQID\",1) FROM RDB$DATABASE"), "<null>");
    EXPECT_NE(Query(*repl, "SELECT GEN_ID(\"REPL$GEN_TRANSFERID\",1) FROM RDB$DATABASE"), "<null>");
    EXPECT_EQ(Query(*repl, "SELECT \"REPL$BIT_OR\"(1,2) FROM RDB$DATABASE"), "3");
    // A missing execute grant would raise an error here instead of returning a value.
    EXPECT_EQ(test::Call(*repl, "EXECUTE PROCEDURE \"REPL$LOG_DELETE\"(1," + seq + ",1,2,'failed',NULL)"), "34");
    // The replication user's delete of the log row raised the snapshot position.
    EXPECT_EQ(Query(*admin, "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE SCHEMAID=1 AND GROUPID=1 AND DBID=0"), seq);
    EXPECT_EQ(test::Call(*repl, "EXECUTE PROCEDURE \"REPL$MAN_DELETE\"(1," + seq + ",1,1)"), "34");
    EXPECT_EQ(test::Call(*repl, "EXECUTE PROCEDURE \"REPL$LOG_INSERT\"(1,1,1,999,1,'I',CURRENT_TIMESTAMP,NULL,'x')"),
              "2");
    // Attaches new value 4 of field 3 to sequence 999, the log row inserted by the call before.
    Exec(*repl, "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,999,'N',3,'I',NULL,NULL,NULL,4,NULL,NULL,NULL)");
    Exec(*repl, "DELETE FROM \"REPL$LOG\"");

    // The target: the replication user writes its tables and the log procedures.
    auto targetRepl = test::ConnectAs(fx_.TargetName(), fx_.ReplUser(), fx_.ReplPassword());
    Exec(*targetRepl, "INSERT INTO T_ALL (K1, K2) VALUES (1, 'x')");
    EXPECT_EQ(
        test::Call(*targetRepl, "EXECUTE PROCEDURE \"REPL$LOG_INSERT\"(1,1,1,5,1,'I',CURRENT_TIMESTAMP,NULL,'x')"),
        "2");
}

TEST_F(InstalledSchema, ConfigAndSnapshotRowsOfSourceAndTarget) {
    auto source = test::ConnectAdmin(fx_.SourceName());
    auto target = test::ConnectAdmin(fx_.TargetName());
    const std::string user = fx_.ReplUser();
    // Though the source was installed as group 0, its CONFIG row carries group 1, the target's
    // group. The 5 is the code of the key separator.
    EXPECT_EQ(Rows(*source,
                   "SELECT SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, DBMASK, REPLUSER, ASCII_VAL(SEPARATOR), "
                   "TRIM(DISABLED), SRCDBID FROM \"REPL$CONFIG\""),
              std::vector<std::string>{"1|1|1|T_ALL|1|" + user + "|5|N|1"});
    EXPECT_EQ(Rows(*target, "SELECT GROUPID, DBMASK, REPLUSER, SRCDBID FROM \"REPL$CONFIG\""),
              std::vector<std::string>{"1|1|" + user + "|1"});
    EXPECT_EQ(Rows(*source, "SELECT SCHEMAID, GROUPID, DBID, SEQID FROM \"REPL$SNAPSHOT\""),
              std::vector<std::string>{"1|1|0|0"});
    // The target keeps a second position under its own database id 2; the source has only the one
    // under 0.
    EXPECT_EQ(Rows(*target, "SELECT SCHEMAID, GROUPID, DBID, SEQID FROM \"REPL$SNAPSHOT\" ORDER BY DBID"),
              (std::vector<std::string>{"1|1|0|0", "1|1|2|0"}));
    EXPECT_EQ(Query(*target, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='REPL$HISTORY'"), "0");
    EXPECT_EQ(Query(*target, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING 'TG_I_REPL$T_ALL'"),
              "0");
    // The upgrade tests expect the same version text, so a new version has to be entered there
    // too.
    EXPECT_EQ(Query(*source, "SELECT VAL FROM \"REPL$ENVIRONMENT\" WHERE NAME='_VERSION'"), "2.0.03");
}

TEST_F(InstalledSchema, ReinstallKeepsPositionsAndDropRemovesEverything) {
    auto source = test::ConnectAdmin(fx_.SourceName());
    // Puts five counts into one text, in the order tables, procedures, triggers, functions,
    // generators, so one comparison shows any difference.
    const char* countObjects =
        "SELECT (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING 'REPL$') || ',' || "
        "(SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING 'REPL$') || ',' || "
        "(SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING 'TG_') || ',' || "
        "(SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME STARTING 'REPL$') || ',' || "
        "(SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME STARTING 'REPL$') FROM RDB$DATABASE";
    const std::string installed = Query(*source, countObjects);
    EXPECT_EQ(installed, "10,6,9,18,2");
    // A fresh row starts at 0, so finding 42 after the reinstall proves that the position was kept
    // and not written anew.
    Exec(*source, "UPDATE \"REPL$SNAPSHOT\" SET SEQID=42");
    // An installation of an older release lacks the tables of held changes
    // and run locks: the next installation adds them.
    Exec(*source, "DROP TABLE \"REPL$APPLIED\"");
    Exec(*source, "DROP TABLE \"REPL$RUNLOCK\"");
    fx_.Replicator().CreateSystemObjects(1, 255, 0, 0);
    EXPECT_EQ(Query(*source, countObjects), installed);
    EXPECT_EQ(Query(*source, "SELECT SEQID FROM \"REPL$SNAPSHOT\""), "42");

    auto user = test::ConnectAs(fx_.SourceName(), user_, userPassword_);
    Exec(*user, "INSERT INTO T_ALL (K1, K2) VALUES (1, 'a')");
    // Both source connections are closed before the drop, since open ones can keep its tables and
    // triggers in use.
    user.reset();
    source.reset();
    fx_.Replicator().DropSystemObjects(1, 0, 0, true);
    source = test::ConnectAdmin(fx_.SourceName());
    // With true, only the three triggers on T_ALL go, 9 becoming 6, and CONFIG is emptied; the
    // tables and the waiting log row remain.
    EXPECT_EQ(Query(*source, countObjects), "10,6,6,18,2");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$CONFIG\""), "0");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "1");
    fx_.Replicator().CreateSystemObjects(1, 255, 0, 0);
    EXPECT_EQ(Query(*source, countObjects), installed);

    source.reset();
    fx_.Replicator().DropSystemObjects(1, 0, 0, false);
    fx_.Replicator().DropSystemObjects(1, 1, 2, false);
    source = test::ConnectAdmin(fx_.SourceName());
    // With false everything goes except the two generators, which stay with their current values.
    EXPECT_EQ(Query(*source, countObjects), "0,0,0,0,2");
    auto target = test::ConnectAdmin(fx_.TargetName());
    EXPECT_EQ(Query(*target, countObjects), "0,0,0,0,2");
    // The table itself stays writable for the ordinary user.
    user = test::ConnectAs(fx_.SourceName(), user_, userPassword_);
    // A trigger left on T_ALL would refer to dropped tables and make this insert fail. The key
    // differs from the row (1, 'a') inserted earlier.
    Exec(*user, "INSERT INTO T_ALL (K1, K2) VALUES (2, 'a')");
}

}  // namespace
}  // namespace mirro
