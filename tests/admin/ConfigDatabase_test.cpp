// Creating and upgrading the configuration database on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/ConfigTables.h"
#include "db/IBError.h"
#include "engine/MirrovanError.h"
#include "tests/admin/ConfigTestUtil.h"
#include "tests/admin/OldConfigFixture.h"
#include "tests/support/Isql.h"

namespace mirro::test {
namespace {

// Table names without their prefix, in the order in which they are created. The log check below
// compares that order, so a new table has to be entered at its place.
const char* const kWords[] = {"DATABASES", "SCHEMATA", "SCHEMADB", "RELATIONS", "FIELDS", "ENVIRONMENT"};

// Reads the version record with plain SQL, independently of the lookups under test. The prefix is
// quoted as it stands, so it must have the case of the real table names.
std::string Version(ConfigSetup& s) {
    return Query(s.cfg, "SELECT VAL FROM \"" + s.m.ConfigDatabasePrefix + "ENVIRONMENT\" WHERE NAME='_VERSION'");
}

// Every column of every table with its type, length, default, nullability
// and primary-key position, as the system tables describe them.
std::string Describe(TIBDatabase& db, const std::string& prefix) {
    std::string out;
    // A transaction of its own, started here, sees the table changes committed before the call.
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    // Text columns are measured in characters, since the byte length would grow with the character
    // set: a VARCHAR(50) shows 50 in UTF8 too. The inner select gives the position in the primary
    // key, counted from 0, and NULL for other columns.
    q.SetSQL(
        "SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, "
        "COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH), "
        "F.RDB$FIELD_SUB_TYPE, COALESCE(RF.RDB$NULL_FLAG, 0), CAST(RF.RDB$DEFAULT_SOURCE AS VARCHAR(100)), "
        "(SELECT S.RDB$FIELD_POSITION FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S "
        "ON S.RDB$INDEX_NAME=C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME=RF.RDB$RELATION_NAME AND "
        "C.RDB$CONSTRAINT_TYPE='PRIMARY KEY' AND S.RDB$FIELD_NAME=RF.RDB$FIELD_NAME) "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME STARTING WITH '" +
        prefix + "' ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION");
    q.ExecQuery();
    while (!q.Eof()) {
        // NULL is written as a dash and every value is followed by a blank, the last one included.
        // So CFG_DATABASES DBID 8 4 0 1 - 0 is an INTEGER of 4 bytes, not nullable, without a
        // default and first in the key.
        for (size_t i = 0; i < q.FieldCount(); ++i) out += (q.Fields(i).IsNull() ? "-" : q.Fields(i).AsString()) + " ";
        out += "\n";
        q.Next();
    }
    q.Close();
    tr.Commit();
    return out;
}

// The lines of a description in name order: an upgraded table has its new
// columns at the end.
std::vector<std::string> Sorted(const std::string& description) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A line counts only when a newline ends it, which Describe does for every row; text after the
    // last newline would be dropped.
    for (size_t end; (end = description.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(description.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Field types: 8 INTEGER, 14 CHAR, 37 VARCHAR, 261 BLOB.
const char* const kCurrentTables =
    "CFG_DATABASES DBID 8 4 0 1 - 0 \n"
    "CFG_DATABASES FILENAME 37 254 0 0 - - \n"
    "CFG_DATABASES DBTYPE 8 4 0 1 DEFAULT 0 - \n"
    "CFG_DATABASES NAME 37 100 0 0 - - \n"
    "CFG_DATABASES ADMINUSER 37 50 0 0 DEFAULT 'SYSDBA' - \n"
    "CFG_DATABASES ADMINPSW 37 50 0 0 - - \n"
    "CFG_DATABASES ADMINROLE 37 50 0 0 - - \n"
    "CFG_DATABASES CHARSET 37 20 0 1 DEFAULT '' - \n"
    "CFG_DATABASES SQLDIALECT 8 4 0 0 DEFAULT 1 - \n"
    "CFG_DATABASES OBJPREFIX 37 6 0 1 DEFAULT 'REPL$' - \n"
    "CFG_DATABASES CUSTOMFIELDS 261 8 1 0 - - \n"
    "CFG_DATABASES COMMENT 261 8 1 0 - - \n"
    "CFG_ENVIRONMENT NAME 37 50 0 1 - 0 \n"
    "CFG_ENVIRONMENT VAL 37 1024 0 0 - - \n"
    "CFG_FIELDS SCHEMAID 8 4 0 1 - 0 \n"
    "CFG_FIELDS GROUPID 8 4 0 1 - 1 \n"
    "CFG_FIELDS RELATIONID 8 4 0 1 - 2 \n"
    "CFG_FIELDS FIELDID 8 4 0 1 - 3 \n"
    "CFG_FIELDS FIELDNAME 37 100 0 0 - - \n"
    "CFG_FIELDS FIELDTYPE 8 4 0 1 - - \n"
    "CFG_FIELDS TARGETNAME 37 100 0 0 - - \n"
    "CFG_FIELDS OPTIONS 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS SCHEMAID 8 4 0 1 - 0 \n"
    "CFG_RELATIONS GROUPID 8 4 0 1 - 1 \n"
    "CFG_RELATIONS RELATIONID 8 4 0 1 - 2 \n"
    "CFG_RELATIONS RELATIONNAME 37 100 0 0 - - \n"
    "CFG_RELATIONS TARGETNAME 37 100 0 0 - - \n"
    "CFG_RELATIONS TARGETTYPE 14 1 0 1 DEFAULT 'T' - \n"
    "CFG_RELATIONS DISABLED 14 1 0 1 DEFAULT 'N' - \n"
    "CFG_RELATIONS OPTIONS 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS CONDITION 261 8 1 0 - - \n"
    "CFG_RELATIONS SYNCACTIONS 261 8 1 0 - - \n"
    "CFG_RELATIONS SYNCORDER 8 4 0 0 - - \n"
    "CFG_RELATIONS S_KEEP 14 1 0 1 DEFAULT 'Y' - \n"
    "CFG_RELATIONS S_INSERT 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS S_UPDATE 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS S_DELETE 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS S_CONFLICT 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS S_ERROR 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS S_MSEC 8 4 0 1 DEFAULT 0 - \n"
    "CFG_RELATIONS COMMENT 261 8 1 0 - - \n"
    "CFG_SCHEMADB SCHEMAID 8 4 0 1 - 0 \n"
    "CFG_SCHEMADB GROUPID 8 4 0 1 - 1 \n"
    "CFG_SCHEMADB DBID 8 4 0 1 - 2 \n"
    "CFG_SCHEMADB DBMASK 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMADB DISABLED 14 1 0 1 DEFAULT 'N' - \n"
    "CFG_SCHEMADB REPLUSER 37 31 0 0 - - \n"
    "CFG_SCHEMADB REPLROLE 37 50 0 0 - - \n"
    "CFG_SCHEMADB REPLPSW 37 30 0 0 - - \n"
    "CFG_SCHEMADB SEPARATOR 8 4 0 1 DEFAULT 5 - \n"
    "CFG_SCHEMADB OFFDBID 8 4 0 0 - - \n"
    "CFG_SCHEMADB OFFTRANSFER 37 10 0 0 - - \n"
    "CFG_SCHEMADB OFFENCODER 37 50 0 0 - - \n"
    "CFG_SCHEMADB OFFPARAMS 261 8 1 0 - - \n"
    "CFG_SCHEMADB COMMENT 261 8 1 0 - - \n"
    "CFG_SCHEMATA SCHEMAID 8 4 0 1 - 0 \n"
    "CFG_SCHEMATA NAME 37 100 0 1 - - \n"
    "CFG_SCHEMATA SCHEMATYPE 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA S_KEEP 14 1 0 1 DEFAULT 'Y' - \n"
    "CFG_SCHEMATA S_INSERT 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA S_UPDATE 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA S_DELETE 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA S_CONFLICT 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA S_ERROR 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA S_MSEC 8 4 0 1 DEFAULT 0 - \n"
    "CFG_SCHEMATA COMMENT 261 8 1 0 - - \n";

// Starts without a file, so the database itself is created as well as its tables, and then repeats
// the call to show that existing objects are left alone.
TEST(CreateConfigDatabase, CreatesTheFileTablesAndVersion) {
    TempFileName file;
    TIBDatabase cfg(file.Name());
    SetLogin(cfg);
    // The connection's character set also becomes the default of the new database, as checked
    // further down.
    cfg.Params().SetValue("lc_ctype", "UTF8");
    LineLogger log;
    TMirrovan m;
    m.SetConfigDatabase(&cfg);
    m.ConfigDatabasePrefix = "CFG_";
    m.DBLog = &log;
    m.LogVerbose = true;

    m.CreateConfigDatabase(true);
    ASSERT_TRUE(cfg.Connected());
    EXPECT_EQ(Query(cfg, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "4096");
    EXPECT_EQ(Query(cfg, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "UTF8");
    EXPECT_EQ(Describe(cfg, "CFG_"), kCurrentTables);
    EXPECT_EQ(Query(cfg, "SELECT VAL FROM \"CFG_ENVIRONMENT\" WHERE NAME='_VERSION'"), "2.0.03");
    EXPECT_EQ(m.CheckConfigVersion(), 0);
    // The complete log in order: first the database, then the tables as listed in kWords. The
    // version record is written without a line of its own.
    std::vector<std::string> expected = {"0||Creating DATABASE \"" + file.Name() + "\""};
    for (const char* word : kWords) expected.push_back(std::string("0||Creating TABLE \"CFG_") + word + "\"");
    EXPECT_EQ(log.Lines, expected);

    // Again: nothing is created, the version record is left alone.
    Exec(cfg, "UPDATE \"CFG_ENVIRONMENT\" SET VAL='mine' WHERE NAME='_VERSION'");
    // Emptied so that a line from the second call would stand out. The version was changed to mine
    // beforehand, because an unchanged 2.0.03 could not show whether the record was rewritten.
    log.Lines.clear();
    m.CreateConfigDatabase(true);
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_EQ(Query(cfg, "SELECT VAL FROM \"CFG_ENVIRONMENT\" WHERE NAME='_VERSION'"), "mine");
    cfg.DropDatabase();
}

TEST(CreateConfigDatabase, NoCharacterSetLeavesTheServerDefault) {
    TempFileName file;
    TIBDatabase cfg(file.Name());
    SetLogin(cfg);
    // Set before the database exists, so that it is created in dialect 1 and not merely opened
    // with it.
    cfg.SetSQLDialect(1);
    TMirrovan m;
    m.SetConfigDatabase(&cfg);
    m.CreateConfigDatabase(true);
    ASSERT_TRUE(cfg.Connected());
    EXPECT_EQ(cfg.DBSQLDialect(), 1);
    // NULL and NONE both mean that no default character set was chosen, so they are folded into
    // one expected value.
    EXPECT_EQ(Query(cfg, "SELECT COALESCE(TRIM(RDB$CHARACTER_SET_NAME), 'NONE') FROM RDB$DATABASE"), "NONE");
    // No prefix was set on m, so the tables are expected under their bare names.
    for (const char* word : kWords) EXPECT_TRUE(m.RelationExists(cfg, word)) << word;
    EXPECT_EQ(m.CheckConfigVersion(), 0);
    cfg.DropDatabase();
}

// Only a missing file may lead to creating one, and only when asked for. A different connect error
// has to reach the caller and leave no file behind.
TEST(CreateConfigDatabase, OtherConnectErrorsCreateNothing) {
    struct Case {
        const char* what;
        bool createFile;
        bool wrongPassword;
    };
    // In the first case the file is missing but may not be created; in the second it may be
    // created, but the login is refused.
    for (Case c : {Case{"file not to be created", false, false}, Case{"wrong password", true, true}}) {
        TempFileName file;
        TIBDatabase cfg(file.Name());
        SetLogin(cfg);
        if (c.wrongPassword) cfg.Params().SetValue("password", "not-the-password");
        TMirrovan m;
        m.SetConfigDatabase(&cfg);
        EXPECT_THROW(m.CreateConfigDatabase(c.createFile), EIBInterBaseError) << c.what;
        EXPECT_FALSE(cfg.Connected()) << c.what;
        // A nonzero result means that the file does not exist; a database created by mistake would
        // be found here.
        EXPECT_NE(access(file.Path().c_str(), F_OK), 0) << c.what;
    }
    // Server down: nothing listens on this port.
    TempFileName file;
    TIBDatabase cfg("localhost/3999:" + file.Path());
    SetLogin(cfg);
    TMirrovan m;
    m.SetConfigDatabase(&cfg);
    // Creation is allowed by the argument, so it is the kind of error alone that must prevent it.
    EXPECT_THROW(m.CreateConfigDatabase(true), EIBInterBaseError);
    EXPECT_NE(access(file.Path().c_str(), F_OK), 0);
}

TEST(CreateConfigDatabase, DialectOneUpperCasesThePrefix) {
    // The prefix is given in lower case although the tables are expected under CFG_; the names are
    // compared exactly inside the query, so a table called cfg_DATABASES would not count.
    ConfigSetup s(1, "cfg_");
    s.m.CreateConfigDatabase(false);
    for (const char* word : kWords)
        EXPECT_EQ(
            Query(s.cfg, std::string("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='CFG_") + word + "'"),
            "1")
            << word;
    // The version check has to convert the prefix in the same way as the creation did, or it would
    // not find the table and return 1.
    EXPECT_EQ(s.m.CheckConfigVersion(), 0);
}

TEST(CreateConfigDatabase, DialectThreeKeepsThePrefixCase) {
    ConfigSetup s(3, "Cfg_");
    s.m.CreateConfigDatabase(false);
    // The comparison respects case, so the 6 tables count only if they kept the prefix exactly as
    // given.
    EXPECT_EQ(Query(s.cfg, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'Cfg_'"), "6");
    // The two parts of a lookup differ: the prefix must match in case, while the variable name
    // _version finds _VERSION.
    EXPECT_EQ(s.m.GetEnvironmentValue(&s.cfg, "Cfg_", "", "_version"), "2.0.03");
}

// Rows of the older release: file names for the DBTYPE rule, yes/no columns
// that become OPTIONS bits, synchronization texts to move into a blob.
const char* const kOldRows = R"SQL(
INSERT INTO "CFG_DATABASES" (DBID, FILENAME, NAME) VALUES (1, '/data/a.gdb', 'a');
INSERT INTO "CFG_DATABASES" (DBID, FILENAME, NAME) VALUES (2, 'X.FDB', 'x');
INSERT INTO "CFG_DATABASES" (DBID, FILENAME, NAME) VALUES (3, '/tmp/out.sql', 'script');
INSERT INTO "CFG_DATABASES" (DBID, FILENAME, NAME) VALUES (4, NULL, 'none');
INSERT INTO "CFG_DATABASES" (DBID, FILENAME, NAME) VALUES (5, 'server:/x/y.fdb', 'remote');
INSERT INTO "CFG_SCHEMATA" (SCHEMAID, NAME) VALUES (1, 's');
INSERT INTO "CFG_SCHEMADB" (SCHEMAID, GROUPID, DBID, SYNCDISABLED) VALUES (1, 0, 1, 'Y');
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, WIPELOGONDELETE, SYNCACTIONS)
  VALUES (1, 1, 1, 'A', 'Y', '  keep: blanks around  ');
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, WIPELOGONDELETE, SYNCACTIONS)
  VALUES (1, 1, 2, 'B', 'N', '   ');
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, WIPELOGONDELETE, SYNCACTIONS)
  VALUES (1, 1, 3, 'C', NULL, 'line one
line two; ''quoted'' $(X) :param');
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, SYNCACTIONS)
  VALUES (1, 2, 1, 'D', '');
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, SYNCACTIONS)
  VALUES (1, 2, 2, 'E', NULL);
INSERT INTO "CFG_FIELDS" (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, UPDATEDISABLED)
  VALUES (1, 1, 1, 1, 'ID', 1, 'Y');
INSERT INTO "CFG_FIELDS" (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, UPDATEDISABLED)
  VALUES (1, 1, 1, 2, 'V', 3, 'N');
COMMIT;
)SQL";

// Text of a column of each row, in key order ("<null>" for null).
std::string Column(TIBDatabase& db, const std::string& table, const std::string& column, const std::string& order) {
    std::string out;
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    // Only the table name is quoted. The column and the sort order are inserted as they are, so
    // the order may list several columns.
    q.SetSQL("SELECT " + column + " FROM \"" + table + "\" ORDER BY " + order);
    q.ExecQuery();
    while (!q.Eof()) {
        // The brackets make blanks visible and keep an empty text, shown as [], apart from NULL.
        out += (q.Fields(0).IsNull() ? "<null>" : "[" + q.Fields(0).AsString() + "]") + ";";
        q.Next();
    }
    q.Close();
    tr.Commit();
    return out;
}

// Takes tables and rows of the older release through one complete upgrade, then compares
// structure, converted values and log lines, and finally upgrades again to show that finished
// steps are not repeated.
TEST(UpgradeConfigDatabase, OlderReleaseThroughEveryStep) {
    ConfigSetup s;
    // The old tables are filled by isql over its own connection before cfg is opened, so the
    // upgrade finds them already committed.
    RunIsql(s.file.Name(), std::string(kOldConfigTables) + kOldRows);
    s.cfg.Open();
    // The old tables include no ENVIRONMENT, and a missing version gives 1, not the 2 of a version
    // that is too old.
    EXPECT_EQ(s.m.CheckConfigVersion(), 1);
    s.m.UpgradeConfigDatabase();

    // Sorted on both sides, because columns added by the upgrade stand at the end of their tables
    // while kCurrentTables lists them in the order of a new database.
    EXPECT_EQ(Sorted(Describe(s.cfg, "CFG_")), Sorted(kCurrentTables));
    EXPECT_EQ(Version(s), "2.0.03");
    EXPECT_EQ(s.m.CheckConfigVersion(), 0);
    // Step j: only names not ending in GDB or FDB become text files; NULL stays.
    EXPECT_EQ(Column(s.cfg, "CFG_DATABASES", "DBTYPE", "DBID"), "[0];[0];[1];[0];[0];");
    // Steps e and g.
    EXPECT_EQ(Column(s.cfg, "CFG_FIELDS", "OPTIONS", "FIELDID"), "[1];[0];");
    // Only relation A had WIPELOGONDELETE set to Y; N, NULL and a column that was not given all
    // end as 0.
    EXPECT_EQ(Column(s.cfg, "CFG_RELATIONS", "OPTIONS", "GROUPID, RELATIONID"), "[1];[0];[0];[0];[0];");
    // Step h: texts kept byte for byte, blank ones end NULL.
    EXPECT_EQ(Column(s.cfg, "CFG_RELATIONS", "SYNCACTIONS", "GROUPID, RELATIONID"),
              "[  keep: blanks around  ];<null>;[line one\nline two; 'quoted' $(X) :param];<null>;<null>;");
    EXPECT_EQ(s.CountLines("Adding field \"CFG_DATABASES\".\"DBTYPE\""), 1);
    EXPECT_EQ(s.CountLines("Adding field \"CFG_DATABASES\".\"CUSTOMFIELDS\""), 1);
    EXPECT_EQ(s.CountLines("Adding field \"CFG_SCHEMATA\".\"SCHEMATYPE\""), 1);
    EXPECT_EQ(s.CountLines("Adding field \"CFG_FIELDS\".\"OPTIONS\""), 1);
    EXPECT_EQ(s.CountLines("Dropping field \"CFG_FIELDS\".\"UPDATEDISABLED\""), 1);
    EXPECT_EQ(s.CountLines("Dropping field \"CFG_RELATIONS\".\"WIPELOGONDELETE\""), 1);
    // The column goes from text to blob, so it is logged as dropped, added and updated, once each.
    // The name used on the way, SYNCACTIONS_BLOB, does not replace it in these lines.
    EXPECT_EQ(s.CountLines("Dropping field \"CFG_RELATIONS\".\"SYNCACTIONS\""), 1);
    EXPECT_EQ(s.CountLines("Adding field \"CFG_RELATIONS\".\"SYNCACTIONS\""), 1);
    EXPECT_EQ(s.CountLines("Updating field \"CFG_RELATIONS\".\"SYNCACTIONS\""), 1);
    EXPECT_EQ(s.CountLines("Dropping field \"CFG_SCHEMADB\".\"SYNCDISABLED\""), 1);
    EXPECT_EQ(s.CountLines("Updating field \"CFG_DATABASES\".\"DBTYPE\""), 1);
    EXPECT_EQ(s.CountLines("Creating TABLE"), 1);  // ENVIRONMENT only

    // A second run finds nothing to do but the version record.
    s.log.Lines.clear();
    // Puts the script's type back to 0, where the first run had made it 1. The second run finds a
    // version record and must not apply the file name rule again, so the 0 has to survive.
    Exec(s.cfg, "UPDATE \"CFG_DATABASES\" SET DBTYPE=0 WHERE DBID=3");
    s.m.UpgradeConfigDatabase();
    EXPECT_TRUE(s.log.Lines.empty());
    EXPECT_EQ(Column(s.cfg, "CFG_DATABASES", "DBTYPE", "DBID"), "[0];[0];[0];[0];[0];");
}

// The synchronization texts of kOldRows as the upgrade leaves them.
const char* const kUpgradedSyncActions =
    "[  keep: blanks around  ];<null>;[line one\nline two; 'quoted' $(X) :param];<null>;<null>;";

TEST(UpgradeConfigDatabase, SyncActionsSurviveAFailedStepAndTheRerunFinishes) {
    // Each case makes one step of the conversion fail, checks where the texts
    // are after the failure, lifts the obstacle and upgrades again.
    struct Case {
        const char* step;
        // Added to the old tables after their rows are in place, so it affects the upgrade and not
        // the filling.
        const char* obstacle;  // isql script run on the older tables
        const char* lift;      // isql script run after the failed upgrade
        // SYNCACTIONS while the old column is still there to rely on, SYNCACTIONS_BLOB once the
        // texts have been copied.
        const char* holder;    // the column that has the texts after the failure
        // The expected contents of that column, in the notation of Column. The first case still
        // shows [   ] and [], because the old column is untouched; in the others the blank texts
        // are already NULL.
        const char* texts;
    };
    // The cases follow the conversion: fill the blob column, drop the text column, give the blob
    // the old name. A view that uses a column stops the server from dropping or renaming it.
    const Case cases[] = {
        {"writing the texts",
         // Existing rows are not checked when the constraint is added; the
         // write-back of relation C is.
         "ALTER TABLE \"CFG_RELATIONS\" ADD CONSTRAINT CK_BLOCK CHECK (RELATIONNAME<>'C');\nCOMMIT;\n",
         "ALTER TABLE \"CFG_RELATIONS\" DROP CONSTRAINT CK_BLOCK;\nCOMMIT;\n", "SYNCACTIONS",
         "[  keep: blanks around  ];[   ];[line one\nline two; 'quoted' $(X) :param];[];<null>;"},
        {"dropping the text column", "CREATE VIEW V_BLOCK AS SELECT SYNCACTIONS FROM \"CFG_RELATIONS\";\nCOMMIT;\n",
         "DROP VIEW V_BLOCK;\nCOMMIT;\n", "SYNCACTIONS_BLOB", kUpgradedSyncActions},
        {"renaming the blob",
         // As an interrupted upgrade may have left it: the blob column added.
         "ALTER TABLE \"CFG_RELATIONS\" ADD SYNCACTIONS_BLOB BLOB SUB_TYPE TEXT SEGMENT SIZE 80;\nCOMMIT;\n"
         "CREATE VIEW V_BLOCK AS SELECT SYNCACTIONS_BLOB FROM \"CFG_RELATIONS\";\nCOMMIT;\n",
         "DROP VIEW V_BLOCK;\nCOMMIT;\n", "SYNCACTIONS_BLOB", kUpgradedSyncActions},
    };
    // A new ConfigSetup on each pass gives every case its own database, so no obstacle carries
    // over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ConfigSetup s;
        RunIsql(s.file.Name(), std::string(kOldConfigTables) + kOldRows + c.obstacle);
        s.cfg.Open();
        // Any exception type will do here; what matters is the state it leaves behind, checked
        // next.
        EXPECT_ANY_THROW(s.m.UpgradeConfigDatabase());
        // Whatever step fails, one column must hold all the texts; losing them between the drop
        // and the rename could not be repaired by a second run.
        EXPECT_EQ(Column(s.cfg, "CFG_RELATIONS", c.holder, "GROUPID, RELATIONID"), c.texts);
        // The version record must still be missing, or a half-converted database would pass the
        // version check as a current one.
        EXPECT_EQ(s.m.GetEnvironmentValue(&s.cfg, "CFG_", "", "_VERSION"), "");
        // The obstacle is lifted by isql over another connection, so this one is closed first and
        // opened again on the changed tables.
        s.cfg.Close();
        RunIsql(s.file.Name(), c.lift);
        s.cfg.Open();
        s.m.UpgradeConfigDatabase();
        // The second run has to continue from where the texts are: from SYNCACTIONS in the first
        // case, from SYNCACTIONS_BLOB in the other two. The result must equal that of an upgrade
        // that never failed.
        EXPECT_EQ(Column(s.cfg, "CFG_RELATIONS", "SYNCACTIONS", "GROUPID, RELATIONID"), kUpgradedSyncActions);
        EXPECT_EQ(Sorted(Describe(s.cfg, "CFG_")), Sorted(kCurrentTables));
        EXPECT_EQ(Version(s), "2.0.03");
        // Nothing is left for a third run.
        s.log.Lines.clear();
        s.m.UpgradeConfigDatabase();
        // The word field occurs in the lines for adding, dropping and updating a column, so a
        // count of 0 covers them all.
        EXPECT_EQ(s.CountLines("field"), 0);
    }
}

// Covers an upgrade that had already added OPTIONS while the yes/no columns were still there.
// Values set in the meantime must not be overwritten or combined with the converted ones.
TEST(UpgradeConfigDatabase, PartlyUpgradedKeepsSetOptions) {
    ConfigSetup s;
    RunIsql(s.file.Name(), std::string(kOldConfigTables) + R"SQL(
ALTER TABLE "CFG_FIELDS" ADD OPTIONS INTEGER DEFAULT 0 NOT NULL;
ALTER TABLE "CFG_RELATIONS" ADD OPTIONS INTEGER DEFAULT 0 NOT NULL;
COMMIT;
INSERT INTO "CFG_FIELDS" (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDTYPE, UPDATEDISABLED, OPTIONS)
  VALUES (1, 1, 1, 1, 1, 'Y', 4);
INSERT INTO "CFG_FIELDS" (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDTYPE, UPDATEDISABLED, OPTIONS)
  VALUES (1, 1, 1, 2, 1, 'Y', 0);
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, WIPELOGONDELETE, OPTIONS) VALUES (1, 1, 1, 'Y', 2);
INSERT INTO "CFG_RELATIONS" (SCHEMAID, GROUPID, RELATIONID, WIPELOGONDELETE, OPTIONS) VALUES (1, 1, 2, 'Y', 0);
COMMIT;
)SQL");
    s.m.UpgradeConfigDatabase();
    // Both fields have UPDATEDISABLED Y. The first keeps its 4, rather than becoming 5 or 1, and
    // only the second, still 0, takes the 1.
    EXPECT_EQ(Column(s.cfg, "CFG_FIELDS", "OPTIONS", "FIELDID"), "[4];[1];");
    // The same rule for WIPELOGONDELETE: 2 stays and 0 becomes 1.
    EXPECT_EQ(Column(s.cfg, "CFG_RELATIONS", "OPTIONS", "RELATIONID"), "[2];[1];");
    // OPTIONS was there already, so adding it again would be an error and not merely an extra log
    // line.
    EXPECT_EQ(s.CountLines("Adding field \"CFG_FIELDS\".\"OPTIONS\""), 0);
    EXPECT_EQ(Sorted(Describe(s.cfg, "CFG_")), Sorted(kCurrentTables));
}

TEST(UpgradeConfigDatabase, CurrentDatabaseOnlyRewritesTheVersion) {
    ConfigSetup s;
    s.m.CreateConfigDatabase(false);
    // A name that the file type rule would turn into type 1; the column default of 0 must remain,
    // as the check below confirms.
    Exec(s.cfg, "INSERT INTO \"CFG_DATABASES\" (DBID, FILENAME) VALUES (1, '/tmp/out.sql')");
    // An older but present version. Its presence is what separates this case from the tables of
    // the older release, where the types are derived from the names.
    Exec(s.cfg, "UPDATE \"CFG_ENVIRONMENT\" SET VAL='2.0.01' WHERE NAME='_VERSION'");
    s.log.Lines.clear();
    s.m.UpgradeConfigDatabase();
    EXPECT_TRUE(s.log.Lines.empty());
    EXPECT_EQ(Version(s), "2.0.03");
    EXPECT_EQ(Query(s.cfg, "SELECT DBTYPE FROM \"CFG_DATABASES\""), "0");  // a versioned database keeps its types
    // Compared without sorting: no column may be dropped and added again, since that would move it
    // to the end of its table.
    EXPECT_EQ(Describe(s.cfg, "CFG_"), kCurrentTables);
}

// With no tables at all, the upgrade creates them in their current form and has no column left to
// convert.
TEST(UpgradeConfigDatabase, EmptyDatabaseBecomesAConfigurationDatabase) {
    ConfigSetup s;
    s.m.UpgradeConfigDatabase();
    // Unsorted here as well, because new tables must have their columns in the order of
    // kCurrentTables.
    EXPECT_EQ(Describe(s.cfg, "CFG_"), kCurrentTables);
    EXPECT_EQ(Version(s), "2.0.03");
    EXPECT_EQ(s.m.CheckConfigVersion(), 0);
    // One line for each name in kWords; with the prefix alone in place of a table, or a table made
    // twice, the number would differ.
    EXPECT_EQ(s.CountLines("Creating TABLE"), 6);
    EXPECT_EQ(s.CountLines("field"), 0);
}

}  // namespace
}  // namespace mirro::test
