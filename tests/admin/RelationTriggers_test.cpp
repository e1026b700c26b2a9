// Relation triggers on the live server: conditions, disabled and paused
// relations, wiping the log on delete, history schemas, refusals before any
// DDL, and a source shared by two schemas.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "admin/SystemObjects.h"
#include "base/Format.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/MirrovanError.h"
#include "tests/admin/ReplFixture.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;

// Returns the count as text because Query yields strings, so callers compare with "0". The prefix
// REPL$ is the one the fixture configures. RDB$RELATIONS lists tables and views, so leftover
// triggers or procedures do not show up in this number.
std::string CountReplTables(TIBDatabase& db) {
    return Query(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING 'REPL$'");
}

// Three relations are configured before the install, because the triggers are built from the
// configuration rows present at that moment. The steps after it build on each other: the pause
// check relies on the two log rows counted before it, and the delete on rows still being there to
// wipe.
TEST(RelationTriggers, ConditionDisabledPausedAndWipe) {
    test::ReplFixture fx;
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, W VARCHAR(10))");
    Exec(*source, "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY)");
    Exec(*source, "CREATE TABLE NOKEY (ID INTEGER)");
    // The condition clears VAR$COND when an update leaves V equal, which suppresses the log row.
    // The test sits inside the UPDATE macro, so inserts are logged without it. A NULL V on either
    // side makes the comparison unknown, so that update would not be suppressed.
    fx.AddRelation(1, "C", {{"ID", 1}, {"V", 2}, {"W", 2}}, 1,
                   "declare variable X integer;\n{#IF UPDATE#}X = 0; IF ({#CXN#}.V = {#CXO#}.V) THEN VAR$COND = X;"
                   "{#IF ALL#}");
    fx.AddRelation(2, "D", {{"ID", 1}});
    // Set before the install: the expected trigger list below has no entry for D, so a disabled
    // relation gets no triggers instead of triggers that check a flag.
    Exec(fx.Config(), "UPDATE RELATIONS SET DISABLED='Y' WHERE RELATIONID=2");
    // The one field has type 2, not the key type 1. A relation without a key field is passed over
    // without an error, as the install succeeds and NOKEY is missing from the trigger list.
    fx.AddRelation(3, "NOKEY", {{"ID", 2}});
    fx.Replicator().CreateSystemObjects(1, 255, 0, 0);

    // ORDER BY 1 sorts by name, which puts delete before insert before update. D and NOKEY are in
    // the filter so that an unwanted trigger on them would lengthen the list and fail the
    // comparison.
    EXPECT_EQ(Rows(*source,
                   "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING 'TG_' "
                   "AND RDB$RELATION_NAME IN ('C','D','NOKEY') ORDER BY 1"),
              (std::vector<std::string>{"TG_D_REPL$C_1_1_1", "TG_I_REPL$C_1_1_1", "TG_U_REPL$C_1_1_1"}));

    Exec(*source, "INSERT INTO C VALUES (1, 10, 'a')");
    Exec(*source, "UPDATE C SET W='b' WHERE ID=1");  // V kept: suppressed by the condition
    Exec(*source, "UPDATE C SET V=11 WHERE ID=1");   // logged
    Exec(*source, "INSERT INTO D VALUES (1)");       // disabled relation: no trigger
    // Two rows remain from four statements: the insert, and the update that takes V from 10 to 11.
    // Ordering by SEQID gives them in the order of the changes.
    EXPECT_EQ(Rows(*source, "SELECT TRIM(REPLTYPE) FROM \"REPL$LOG\" ORDER BY SEQID"),
              (std::vector<std::string>{"I", "U"}));

    // Paused in the database's CONFIG: nothing logged, triggers stay.
    Exec(*source, "UPDATE \"REPL$CONFIG\" SET DISABLED='Y'");
    // V goes from 11 to 12, which the condition lets through, so the pause alone accounts for the
    // count staying at 2.
    Exec(*source, "UPDATE C SET V=12 WHERE ID=1");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "2");
    // Logging has to be on again before the delete, or neither the wipe nor the delete's own row
    // would be seen.
    Exec(*source, "UPDATE \"REPL$CONFIG\" SET DISABLED='N'");

    // The delete wipes the earlier rows of the key, then logs itself.
    Exec(*source, "DELETE FROM C WHERE ID=1");
    EXPECT_EQ(Rows(*source, "SELECT TRIM(REPLTYPE), OLDPKEY FROM \"REPL$LOG\""), std::vector<std::string>{"D|1"});
    // Wiping log rows must take their field rows along. A REPL$FIELD row whose SEQID has no log
    // row would be counted here.
    EXPECT_EQ(Query(*source,
                    "SELECT COUNT(*) FROM \"REPL$FIELD\" F WHERE NOT EXISTS "
                    "(SELECT 1 FROM \"REPL$LOG\" L WHERE L.SEQID=F.SEQID)"),
              "0");
}

// Schema type 1 sends the changes to REPL$HISTORY and leaves REPL$LOG empty. One row is inserted,
// changed in key and value at once, then deleted, so that each history row has its own pair of old
// and new key.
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
    std::vector<std::string> history =
        Rows(*source, "SELECT SEQID, TRIM(VERTYPE), OLDPKEY, NEWPKEY FROM \"REPL$HISTORY\" ORDER BY SEQID");
    // Fatal on a mismatch, since the checks below index the vector up to 2.
    ASSERT_EQ(history.size(), 3u);
    // Cuts off the SEQID but keeps the first '|', so the expected texts do not depend on the
    // numbers the sequence hands out.
    auto part = [](const std::string& row) { return row.substr(row.find('|')); };
    // The SEQID as text, ready to be put into the field queries below.
    auto seq = [](const std::string& row) { return row.substr(0, row.find('|')); };
    EXPECT_EQ(part(history[0]), "|I|<null>|1");
    EXPECT_EQ(part(history[1]), "|U|1|2");
    EXPECT_EQ(part(history[2]), "|D|2|<null>");
    // An insert has no earlier values, so its history row stands without field rows.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$FIELD\" WHERE SEQID=" + seq(history[0])), "0");
    // Key (field 1) and value (field 2) before the change.
    EXPECT_EQ(Rows(*source, "SELECT FIELDID, DATA_I FROM \"REPL$FIELD2\"(1," + seq(history[1]) + ",NULL,NULL)"),
              (std::vector<std::string>{"1|1", "2|10"}));
    // The delete records the row as the update left it: key 2 and value 11, not the inserted 1 and
    // 10.
    EXPECT_EQ(Rows(*source, "SELECT FIELDID, DATA_I FROM \"REPL$FIELD2\"(1," + seq(history[2]) + ",NULL,NULL)"),
              (std::vector<std::string>{"1|2", "2|11"}));

    // The replication user's changes are recorded too.
    fx.Forget(fx.ReplUser());
    fx.Replicator().CreateServerObjects(1, 0, 0);
    // Declared after fx, so this connection is closed before the fixture's destructor drops the
    // user.
    auto repl = test::ConnectAs(fx.SourceName(), fx.ReplUser(), fx.ReplPassword());
    Exec(*repl, "INSERT INTO H VALUES (3, 30)");
    // Three rows from the changes above plus this insert.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$HISTORY\""), "4");
}

// A refused install must throw EMirrovanError with the expected text and leave no REPL$ table
// behind. That shows the checks on keys, fields and trigger names run before the first table is
// created.
TEST(RelationTriggers, RefusalsComeBeforeAnyDdl) {
    // One refused set-up: the DDL of the source table, the relation number, the key length handed
    // to the install, and a part of the error text that must appear.
    struct Case {
        const char* table;
        int relationId;
        int keyLength;
        const char* message;
    };
    // In turn: a VARCHAR(20) key against a key length of 10, a blob as key, and a configured field
    // ID that the table does not have. The last two use length 255, so length is not what stops
    // them.
    const Case cases[] = {
        {"CREATE TABLE LONGNAMED_TABLE (ID VARCHAR(20) NOT NULL PRIMARY KEY)", 1, 10, "key length is 10"},
        {"CREATE TABLE LONGNAMED_TABLE (ID BLOB NOT NULL)", 1, 255, "cannot be written into a key text"},
        {"CREATE TABLE LONGNAMED_TABLE (X INTEGER)", 1, 255, "Field not found \"LONGNAMED_TABLE\".\"ID\""},
    };
    // A new fixture per case gives an empty source, so the same table name can be created again
    // and the count of REPL$ tables starts at zero.
    for (const Case& c : cases) {
        test::ReplFixture fx;
        auto source = test::ConnectAdmin(fx.SourceName());
        Exec(*source, c.table);
        fx.AddRelation(c.relationId, "LONGNAMED_TABLE", {{"ID", 1}});
        try {
            fx.Replicator().CreateSystemObjects(1, c.keyLength, 0, 0);
            // Reached when nothing was thrown. ADD_FAILURE is not fatal, so the remaining cases
            // still run.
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
    // This is the name the install would choose for the update trigger: the table name goes in cut
    // to its first ten characters, LONGNAMED_, followed by _1_1_1. It must match exactly, or there
    // is no clash to refuse.
    Exec(*source, "CREATE TRIGGER \"TG_U_REPL$LONGNAMED__1_1_1\" FOR OTHER AFTER UPDATE AS BEGIN END");
    fx.AddRelation(1, "LONGNAMED_TABLE", {{"ID", 1}});
    try {
        fx.Replicator().CreateSystemObjects(1, 255, 0, 0);
        ADD_FAILURE() << "installed over a foreign trigger";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(),
                     "Trigger \"TG_U_REPL$LONGNAMED__1_1_1\" belongs to relation \"OTHER\"; relation "
                     "\"LONGNAMED_TABLE\" needs that name");
    }
    EXPECT_EQ(CountReplTables(*source), "0");
}

// Two schemas log from one source database. Dropping the first must remove its own trigger and log
// rows but keep the shared tables and procedures working for the second; dropping the second then
// removes the tables too.
TEST(RelationTriggers, SharedSourceKeepsWhatTheOtherSchemaUses) {
    test::ReplFixture fx;
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE A1 (ID INTEGER NOT NULL PRIMARY KEY)");
    Exec(*source, "CREATE TABLE A2 (ID INTEGER NOT NULL PRIMARY KEY)");
    fx.AddRelation(1, "A1", {{"ID", 1}});
    // Schema 2 is written by hand because the fixture's AddRelation inserts into schema 1. It has
    // the same layout: group 0 names the source, group 1 the target.
    Exec(fx.Config(), "INSERT INTO SCHEMATA (SCHEMAID,NAME) VALUES (2,'t')");
    Exec(fx.Config(), "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,REPLUSER) VALUES (2,0,1,'OTHER')");
    Exec(fx.Config(), "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER) VALUES (2,1,2,1,'OTHER')");
    // Relation number 1 in group 1 is also used by schema 1, so the two can be told apart by
    // SCHEMAID alone.
    Exec(fx.Config(), "INSERT INTO RELATIONS (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME) VALUES (2,1,1,'A2')");
    Exec(fx.Config(),
         "INSERT INTO FIELDS (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE) "
         "VALUES (2,1,1,1,'ID',1)");
    fx.Replicator().CreateSystemObjects(1, 255, 0, 0);
    fx.Replicator().CreateSystemObjects(2, 255, 0, 0);
    Exec(*source, "INSERT INTO A1 VALUES (1)");
    Exec(*source, "INSERT INTO A2 VALUES (1)");
    // Closed before the drop, since an open attachment can keep Firebird metadata in use and block
    // the DDL. The test connects again afterwards to look at the result.
    source.reset();

    fx.Replicator().DropSystemObjects(1, 0, 0, false);
    source = test::ConnectAdmin(fx.SourceName());
    // The row for A1 is gone with schema 1, while the row for A2 survives.
    EXPECT_EQ(Rows(*source, "SELECT SCHEMAID FROM \"REPL$LOG\""), std::vector<std::string>{"2"});
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING 'REPL$'"), "6");
    Exec(*source, "INSERT INTO A2 VALUES (2)");
    Exec(*source, "INSERT INTO A1 VALUES (2)");
    // The surviving row plus the new one for A2. A trigger left behind on A1 would make it 3.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "2");
    source.reset();

    fx.Replicator().DropSystemObjects(2, 0, 0, false);
    source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(CountReplTables(*source), "0");
}

// The log rows and field rows of every change, as text: per log row
// "{REPLTYPE} {OLDPKEY} {NEWPKEY} {DBMASK}/{DBMASK_PENDING}" (separator shown
// as '~'), then per field row "  {MODE}{FIELDID} {DATATYPE} {DATA in hex}".
std::vector<std::string> LoggedChanges(TIBDatabase& db, int relationId) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    // Two statements in one transaction: the log cursor stays open while the field query is run
    // again for each of its rows.
    TIBSQL log(&db, &tr), fields(&db, &tr);
    log.SetSQL(
        "SELECT SEQID, REPLTYPE, OLDPKEY, NEWPKEY, DBMASK, DBMASK_PENDING, GROUPID, RELATIONID "
        "FROM REPL$LOG WHERE RELATIONID=" +
        std::to_string(relationId) + " ORDER BY SEQID");
    // Ordering by MODE puts the new values (N) before the old ones (O). FIELDID sorts as a number,
    // so field 10 follows 9.
    fields.SetSQL(
        "SELECT MODE, FIELDID, DATATYPE, DATA FROM REPL$FIELD WHERE SCHEMAID=1 AND SEQID=:SEQID "
        "ORDER BY MODE, FIELDID");
    // Makes NULL visible as "<null>", distinct from an empty key, and replaces the fixture's
    // separator, code 5, by a printable character.
    auto text = [](TIBXSQLVAR& v) {
        std::string t = v.IsNull() ? "<null>" : v.AsString();
        for (char& c : t)
            if (c == '\x05') c = '~';
        return t;
    };
    std::vector<std::string> lines;
    log.ExecQuery();
    while (!log.Eof()) {
        lines.push_back(text(log.FieldByName("REPLTYPE")) + " " + text(log.FieldByName("OLDPKEY")) + " " +
                        text(log.FieldByName("NEWPKEY")) + " " + text(log.FieldByName("DBMASK")) + "/" +
                        text(log.FieldByName("DBMASK_PENDING")) + " " + text(log.FieldByName("GROUPID")) + " " +
                        text(log.FieldByName("RELATIONID")));
        fields.ParamByName("SEQID").SetAsInteger(log.FieldByName("SEQID").AsInteger());
        fields.ExecQuery();
        while (!fields.Eof()) {
            std::string line =
                "  " + fields.Fields(0).AsString() + fields.Fields(1).AsString() + " " + fields.Fields(2).AsString();
            // A NULL adds nothing after the type, while empty data still adds the blank: "  N18 N"
            // against "  N18 M ".
            if (!fields.Fields(3).IsNull()) {
                line += " ";
                // The unsigned type matters: where char is signed, a byte such as e4 would be
                // negative and not print as two hex digits.
                for (unsigned char c : fields.Fields(3).AsString()) line += Format("{:02x}", c);
            }
            lines.push_back(line);
            fields.Next();
        }
        // The cursor is closed before the statement is run again with the next SEQID.
        fields.Close();
        log.Next();
    }
    log.Close();
    tr.Commit();
    return lines;
}

// An integer and its storage form: 4 bytes little-endian without the
// trailing zero bytes, at least one.
struct IntegerCase {
    int64_t value;
    const char* bytes;
};
// The values sit on both sides of the points where one more byte is needed. 65536 is 00 00 01 00
// in storage order and loses one byte, giving 000001. 16777472 is 00 01 00 01, whose inner zero
// must stay. Negative values end in a non-zero byte and keep all four. The values must differ, as
// each also serves as a primary key.
const IntegerCase kIntegerCases[] = {
    {0, "00"},
    {1, "01"},
    {255, "ff"},
    {256, "0001"},
    {65535, "ffff"},
    {65536, "000001"},
    {16777215, "ffffff"},
    {16777216, "00000001"},
    {16777472, "00010001"},
    {-1, "ffffffff"},
    {-256, "00ffffff"},
    {2147483647, "ffffff7f"},
    {-2147483648LL, "00000080"},
};

// What the triggers store for each column type the log knows, byte for
// byte: inserts, updates to and from NULL, unchanged values, a key change and
// deletes, made by an ordinary user. The expected rows are those the
// library's conversion functions stored when the triggers still called them
// for every logged text and integer value; a text that holds a zero byte (V8
// 'x', NUL, 'y', W, and the OCTETS values with their zero padding) is stored
// as its bytes in the blob form ('B'), and a change that the
// column's collation does not tell apart (CI 'Ab' to 'AB') keeps no old value.
TEST(RelationTriggers, LoggedBytesOfEveryColumnType) {
    test::ReplRunFixture fx;
    // ID and K are the key and appear in the key text, not as field rows, so the field rows start
    // at 3. X has type 3 and is not logged: no field 21 is expected, even after the update that
    // changes it.
    fx.AddTable(1, "V",
                "CREATE TABLE V (ID INTEGER NOT NULL, K VARCHAR(10) NOT NULL, SI SMALLINT, I INTEGER, "
                "N92 NUMERIC(9,2), N186 NUMERIC(18,6), BI BIGINT, BO BOOLEAN, DP DOUBLE PRECISION, FL FLOAT, "
                "DA DATE, TS TIMESTAMP, C8 CHAR(5) CHARACTER SET UTF8, V8 VARCHAR(20) CHARACTER SET UTF8, "
                "W VARCHAR(10) CHARACTER SET WIN1252, NN VARCHAR(10) CHARACTER SET NONE, "
                "OC CHAR(6) CHARACTER SET OCTETS, ME BLOB SUB_TYPE 1, BB BLOB SUB_TYPE 0, "
                "CI VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI, X VARCHAR(10), "
                "PRIMARY KEY (ID, K))",
                {{"ID", 1}, {"K", 1},  {"SI", 2}, {"I", 2},  {"N92", 2}, {"N186", 2}, {"BI", 2},
                 {"BO", 2}, {"DP", 2}, {"FL", 2}, {"DA", 2}, {"TS", 2},  {"C8", 2},   {"V8", 2},
                 {"W", 2},  {"NN", 2}, {"OC", 2}, {"ME", 2}, {"BB", 2},  {"CI", 2},   {"X", 3}});
    fx.AddTable(2, "N", "CREATE TABLE N (K BIGINT NOT NULL PRIMARY KEY, I INTEGER)", {{"K", 1}, {"I", 2}});
    fx.Install();
    {
        auto user = fx.User();
        // Seven statements give seven log rows. The first update leaves out some columns and sets
        // DP to the value it already has, so that old values are expected just for real changes.
        // The key 'a|b' holds a '|' to show that the separator is a different character.
        const char* changes[] = {
            "INSERT INTO V VALUES (1, 'a|b', -32768, 2147483647, -12.5, -123456789012.345678, "
            "-9000000000000000000, TRUE, 2.5, 0.25, DATE '1850-03-15', TIMESTAMP '2004-05-28 13:45:07.1234', "
            "_UTF8 x'C3A4', _UTF8 x'4772C3BCC39F6520E282AC', _WIN1252 x'E46200', _NONE x'41FF42', "
            "x'41004243', 'memo' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line', x'00FF0061', 'Ab', 'x')",
            "INSERT INTO V (ID, K) VALUES (2, 'n')",
            "UPDATE V SET SI=-5, I=256, N92=NULL, BI=0, BO=FALSE, DP=2.5, V8='x' || ASCII_CHAR(0) || 'y', "
            "OC=x'4142', ME='memo 2', CI='AB', X='changed' WHERE ID=1",
            "UPDATE V SET SI=0, I=0, N92=0, N186=0.000001, BI=1, BO=TRUE, DP=-0.0, FL=1e30, DA=DATE '2024-02-29', "
            "TS=TIMESTAMP '1858-11-17 00:00:00', C8='', V8='', W='', NN='', OC=x'', ME='', BB=x'', CI='' "
            "WHERE ID=2",
            "UPDATE V SET ID=3 WHERE ID=1",
            "DELETE FROM V WHERE ID=3",
            "DELETE FROM V WHERE ID=2",
        };
        for (const char* change : changes) Exec(*user, change);
        // The value goes in twice, as BIGINT key and as INTEGER column, so the key text in the log
        // names the case.
        for (const IntegerCase& c : kIntegerCases) Exec(*user, Format("INSERT INTO N VALUES ({0}, {0})", c.value));
    }
    // Updates list the new value of each non-key logged field but an old one only where it
    // changed; the key change from 1 to 3 therefore has no O rows. S data ends in a zero byte:
    // -12.5 in NUMERIC(9,2) is "-12.50" plus 00. Dates are days from 1858-11-17, so 1850-03-15 is
    // -3169, stored as 9ff3ffff. Timestamps add the time in ten-thousandths of a second:
    // 13:45:07.1234 is 495071234, stored as 0230821d.
    const std::vector<std::string> expected = {
        "I <null> 1~a|b 7/0 1 1",
        "  N3 I 0080ffff",
        "  N4 I ffffff7f",
        "  N5 S 2d31322e353000",
        "  N6 S 2d3132333435363738393031322e33343536373800",
        "  N7 S 2d3930303030303030303030303030303030303000",
        "  N8 S 5452554500",
        "  N9 D 0000000000000440",
        "  N10 D 000000000000d03f",
        "  N11 T 9ff3ffff",
        "  N12 T a1cf00000230821d",
        "  N13 S c3a42020202000",
        "  N14 S 4772c3bcc39f6520e282ac00",
        "  N15 B e46200",
        "  N16 S 41ff4200",
        "  N17 B 410042430000",
        "  N18 M 6d656d6f0d0a6c696e65",
        "  N19 B 00ff0061",
        "  N20 S 416200",
        "I <null> 2~n 7/0 1 1",
        "  N3 N",
        "  N4 N",
        "  N5 N",
        "  N6 N",
        "  N7 N",
        "  N8 N",
        "  N9 N",
        "  N10 N",
        "  N11 N",
        "  N12 N",
        "  N13 N",
        "  N14 N",
        "  N15 N",
        "  N16 N",
        "  N17 N",
        "  N18 N",
        "  N19 N",
        "  N20 N",
        "U 1~a|b 1~a|b 7/0 1 1",
        "  N3 I fbffffff",
        "  N4 I 0001",
        "  N5 N",
        "  N6 S 2d3132333435363738393031322e33343536373800",
        "  N7 S 3000",
        "  N8 S 46414c534500",
        "  N9 D 0000000000000440",
        "  N10 D 000000000000d03f",
        "  N11 T 9ff3ffff",
        "  N12 T a1cf00000230821d",
        "  N13 S c3a42020202000",
        "  N14 B 780079",
        "  N15 B e46200",
        "  N16 S 41ff4200",
        "  N17 B 414200000000",
        "  N18 M 6d656d6f2032",
        "  N19 B 00ff0061",
        "  N20 S 414200",
        "  O3 I 0080ffff",
        "  O4 I ffffff7f",
        "  O5 S 2d31322e353000",
        "  O7 S 2d3930303030303030303030303030303030303000",
        "  O8 S 5452554500",
        "  O14 S 4772c3bcc39f6520e282ac00",
        "  O17 B 410042430000",
        "  O18 M 6d656d6f0d0a6c696e65",
        "U 2~n 2~n 7/0 1 1",
        "  N3 I 00",
        "  N4 I 00",
        "  N5 S 302e303000",
        "  N6 S 302e30303030303100",
        "  N7 S 3100",
        "  N8 S 5452554500",
        "  N9 D 00",
        "  N10 D 00000040593e2946",
        "  N11 T d1eb",
        "  N12 T 00",
        "  N13 S 202020202000",
        "  N14 S 00",
        "  N15 S 00",
        "  N16 S 00",
        "  N17 B 000000000000",
        "  N18 M ",
        "  N19 B ",
        "  N20 S 00",
        "  O3 N",
        "  O4 N",
        "  O5 N",
        "  O6 N",
        "  O7 N",
        "  O8 N",
        "  O9 N",
        "  O10 N",
        "  O11 N",
        "  O12 N",
        "  O13 N",
        "  O14 N",
        "  O15 N",
        "  O16 N",
        "  O17 N",
        "  O18 N",
        "  O19 N",
        "  O20 N",
        "U 1~a|b 3~a|b 7/0 1 1",
        "  N3 I fbffffff",
        "  N4 I 0001",
        "  N5 N",
        "  N6 S 2d3132333435363738393031322e33343536373800",
        "  N7 S 3000",
        "  N8 S 46414c534500",
        "  N9 D 0000000000000440",
        "  N10 D 000000000000d03f",
        "  N11 T 9ff3ffff",
        "  N12 T a1cf00000230821d",
        "  N13 S c3a42020202000",
        "  N14 B 780079",
        "  N15 B e46200",
        "  N16 S 41ff4200",
        "  N17 B 414200000000",
        "  N18 M 6d656d6f2032",
        "  N19 B 00ff0061",
        "  N20 S 414200",
        "D 3~a|b <null> 7/0 1 1",
        "  O3 I fbffffff",
        "  O4 I 0001",
        "  O5 N",
        "  O6 S 2d3132333435363738393031322e33343536373800",
        "  O7 S 3000",
        "  O8 S 46414c534500",
        "  O9 D 0000000000000440",
        "  O10 D 000000000000d03f",
        "  O11 T 9ff3ffff",
        "  O12 T a1cf00000230821d",
        "  O13 S c3a42020202000",
        "  O14 B 780079",
        "  O15 B e46200",
        "  O16 S 41ff4200",
        "  O17 B 414200000000",
        "  O18 M 6d656d6f2032",
        "  O19 B 00ff0061",
        "  O20 S 414200",
        "D 2~n <null> 7/0 1 1",
        "  O3 I 00",
        "  O4 I 00",
        "  O5 S 302e303000",
        "  O6 S 302e30303030303100",
        "  O7 S 3100",
        "  O8 S 5452554500",
        "  O9 D 00",
        "  O10 D 00000040593e2946",
        "  O11 T d1eb",
        "  O12 T 00",
        "  O13 S 202020202000",
        "  O14 S 00",
        "  O15 S 00",
        "  O16 S 00",
        "  O17 B 000000000000",
        "  O18 M ",
        "  O19 B ",
        "  O20 S 00",
    };
    auto source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(LoggedChanges(*source, 1), expected);
    std::vector<std::string> integers;
    // The inserts ran in table order and the log is read by SEQID, so walking the same table gives
    // the expected lines in the same order.
    for (const IntegerCase& c : kIntegerCases) {
        integers.push_back(Format("I <null> {} 7/0 1 2", c.value));
        integers.push_back(Format("  N2 I {}", c.bytes));
    }
    EXPECT_EQ(LoggedChanges(*source, 2), integers);
}

// An update logs a blob's old value exactly when its bytes changed, whatever
// the column's sub-type, character set or collation: a change of length only
// (trailing blank, trailing zero byte) or of case under a case-insensitive
// collation is a change; the same bytes, also empty, are none.
TEST(RelationTriggers, ChangedBlobsAreFoundByTheirBytes) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "B",
                "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, BB BLOB SUB_TYPE 0, "
                "MN BLOB SUB_TYPE 1 CHARACTER SET NONE, MU BLOB SUB_TYPE 1 CHARACTER SET UTF8, "
                "MC BLOB SUB_TYPE 1 CHARACTER SET UTF8 COLLATE UNICODE_CI)",
                {{"ID", 1}, {"BB", 2}, {"MN", 2}, {"MU", 2}, {"MC", 2}});
    fx.Install();
    // Strings with a length, not C strings, so that the value "a\0" keeps its zero byte.
    struct Case {
        std::string from, to;
        bool changed;
    };
    // The pairs include ones that a text comparison may treat as equal: "ab" and "ab " through
    // blank padding, "Ab" and "AB" or the two-byte ä and Ä through the case-insensitive collation.
    // The two unchanged pairs guard against logging an old value at each update.
    const Case cases[] = {
        {"abc", "abd", true},
        {"abc", "abc", false},
        {"", "", false},
        {"ab", "ab ", true},
        {std::string("a\0", 2), "a", true},
        {"Ab", "AB", true},
        {"\xc3\xa4x", "\xc3\xa4y", true},
        {"\xc3\xa4", "\xc3\x84", true},
    };
    // Same order as the field numbers 2 to 5, on which the expected lines below rely.
    const char* columns[] = {"BB", "MN", "MU", "MC"};
    {
        auto user = fx.User();
        TIBTransaction tr(user.get());
        tr.StartTransaction();
        TIBSQL insert(user.get(), &tr), update(user.get(), &tr);
        insert.SetSQL("INSERT INTO B VALUES (:ID, :BB, :MN, :MU, :MC)");
        update.SetSQL("UPDATE B SET BB=:BB, MN=:MN, MU=:MU, MC=:MC WHERE ID=:ID");
        // Per case the insert runs first with the from value, then the update with the to value.
        // Both statements have the same parameter names, so one loop body binds either.
        for (int id = 0; id < static_cast<int>(std::size(cases)); ++id)
            for (TIBSQL* q : {&insert, &update}) {
                q->ParamByName("ID").SetAsInteger(id);
                for (const char* column : columns)
                    q->ParamByName(column).SetAsString(q == &insert ? cases[id].from : cases[id].to);
                q->ExecQuery();
            }
        tr.Commit();
    }
    std::vector<std::string> expected;
    for (int id = 0; id < static_cast<int>(std::size(cases)); ++id) {
        expected.push_back(Format("U {0} {0}", id));
        // An unchanged row still has its U line, but no old values follow.
        if (!cases[id].changed) continue;
        std::string hex;
        for (unsigned char c : cases[id].from) hex += Format("{:02x}", c);
        // The binary blob is logged as type B and the three text blobs as M, with the same bytes
        // whatever their character set.
        for (const char* line : {"  O2 B", "  O3 M", "  O4 M", "  O5 M"}) expected.push_back(line + (" " + hex));
    }
    std::vector<std::string> updates;
    // The temporary connection has to last only for the call, as the result is a vector of
    // finished texts.
    for (const std::string& line : LoggedChanges(*test::ConnectAdmin(fx.SourceName()), 1)) {
        // Finds the blank after the second key and cuts there: "U 0 0 7/0 1 1" becomes "U 0 0".
        // Inserts and new-value lines match neither test and are left out.
        if (line.starts_with("U ")) updates.push_back(line.substr(0, line.find(' ', line.find(' ', 2) + 1)));
        if (line.starts_with("  O")) updates.push_back(line);
    }
    EXPECT_EQ(updates, expected);
}

// The same storage forms from the triggers of a dialect 1 source, whose
// names go unquoted into the trigger texts and whose DATE is a timestamp
// (built from 64-bit day counts and decimal seconds, which dialect 1
// arithmetic turns into doubles).
TEST(RelationTriggers, LoggedBytesInADialect1Source) {
    // Schema type 0 and dialect 1, which the fixture uses both for the databases and for their
    // SQLDIALECT rows.
    test::ReplFixture fx(0, 1);
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source,
         "CREATE TABLE D1 (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, S VARCHAR(10), N NUMERIC(9,2), T DATE)");
    fx.AddRelation(1, "D1", {{"ID", 1}, {"I", 2}, {"S", 2}, {"N", 2}, {"T", 2}});
    fx.Replicator().CreateSystemObjects(1, 255, 0, 0);
    Exec(*source, "INSERT INTO D1 VALUES (1, 256, 'ab', -12.5, '2004-05-28 13:45:07.1234')");
    // The date has no time part, so the time's four zero bytes are trimmed and 9ff3ffff remains.
    // The NULL in S gives a new-value row without data.
    Exec(*source, "UPDATE D1 SET I=-1, S=NULL, N=0.01, T='1850-03-15'");
    // The timestamp must come out as the same bytes as in the dialect 3 test; a rounding slip of
    // one ten-thousandth of a second would already change the byte 02. The mask is 1 because the
    // fixture sets up one target with DBMASK 1.
    EXPECT_EQ(LoggedChanges(*source, 1),
              (std::vector<std::string>{"I <null> 1 1/0 1 1", "  N2 I 0001", "  N3 S 616200", "  N4 S 2d31322e353000",
                                        "  N5 T a1cf00000230821d", "U 1 1 1/0 1 1", "  N2 I ffffffff", "  N3 N",
                                        "  N4 S 302e303100", "  N5 T 9ff3ffff", "  O2 I 0001", "  O3 S 616200",
                                        "  O4 S 2d31322e353000", "  O5 T a1cf00000230821d"}));
}

}  // namespace
}  // namespace mirro
