// Connections from configuration rows, the lookups, the version check and
// ENVIRONMENT tables, on a configuration database created from nothing and
// filled with one schema.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/StrUtils.h"
#include "db/IBError.h"
#include "db/IBService.h"
#include "engine/MirrovanError.h"
#include "tests/admin/ConfigTestUtil.h"

namespace mirro::test {
namespace {

// Doubles every single quote and puts quotes around the result, so that a text can be joined into
// an SQL statement: it's becomes 'it''s'. An empty text becomes a pair of quotes, an empty string
// rather than NULL.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A configuration database holding schema 1: source database 1, targets 2
// and 3 in group 1 (3 with OFFDBID 2). Database 1 has a scrambled
// administrator password, 2 a variable whose value is scrambled, 3 a missing
// file. Rows 10-12 differ only in their dialect.
class ConfigConnect : public ::testing::Test {
protected:
    // Runs before each test on freshly constructed members, so a test may change or drop the
    // configuration tables without affecting the next one. The tables have to exist before the
    // rows go in, and the scrambled password has to be made before the rows that store it.
    void SetUp() override {
        s.m.CreateConfigDatabase(false);
        const Login login = Credentials();
        const std::string scrambled = TMirrovan::ScramblePassword(login.password, true);
        // If scrambling handed the password back unchanged, the logins below would succeed without
        // showing that anything is unscrambled. A fatal failure here also keeps the test body from
        // running.
        ASSERT_NE(scrambled, login.password);
        // The variable holds the scrambled form, so row 2 connects only if $(CFGT_PW) is expanded
        // first and the result unscrambled afterwards.
        s.m.Environment.SetValue("CFGT_PW", scrambled);
        s.m.Environment.SetValue("CFGT_DIR", kTestDatabaseDir);
        // Swaps the directory at the start of b's path for the variable: with directory /d and
        // path /d/b.fdb this gives $(CFGT_DIR)/b.fdb. It relies on the path beginning with
        // kTestDatabaseDir, since only the length is used to cut.
        const std::string fileOfB = "$(CFGT_DIR)" + b.Path().substr(std::string(kTestDatabaseDir).size());
        const std::string user = Literal(login.user);
        // CHARSET is left out, so its column default, an empty string, applies and the connection
        // should carry no character set.
        Cfg("INSERT INTO \"CFG_DATABASES\" (DBID, FILENAME, NAME, ADMINUSER, ADMINPSW, SQLDIALECT, OBJPREFIX) "
            "VALUES (1, " +
            Literal(a.Name()) + ", 'Source A', " + user + ", " + Literal(scrambled) + ", 3, 'SRC$')");
        // OBJPREFIX is left out here, which leaves the column default REPL$; the tests tell this
        // row from row 1 by that prefix.
        Cfg("INSERT INTO \"CFG_DATABASES\" (DBID, FILENAME, NAME, ADMINUSER, ADMINPSW, SQLDIALECT, CHARSET) "
            "VALUES (2, " +
            Literal("localhost:" + fileOfB) + ", 'Target B', " + user + ", '$(CFGT_PW)', 3, 'UTF8')");
        Cfg("INSERT INTO \"CFG_DATABASES\" (DBID, FILENAME, NAME, DBTYPE, ADMINUSER, OBJPREFIX) VALUES "
            "(3, 'localhost:/nonexistent/c.fdb', 'Missing C', 1, " +
            user + ", 'C$')");
        // The dialects are pieces of SQL text, not numbers, so that one of them can be NULL.
        // Leaving the column out would not do the same, because its default is 1.
        for (auto [id, dialect] : {std::pair{10, "0"}, {11, "5"}, {12, "NULL"}, {13, "2"}})
            Cfg("INSERT INTO \"CFG_DATABASES\" (DBID, FILENAME, SQLDIALECT) VALUES (" + std::to_string(id) + ", " +
                Literal(a.Name()) + ", " + dialect + ")");
        Cfg("INSERT INTO \"CFG_SCHEMATA\" (SCHEMAID, NAME, SCHEMATYPE) VALUES (1, 'one', 1)");
        // The row in group 0 names the schema's source database; GetSourceDBId(1) finds its 1
        // here.
        Cfg("INSERT INTO \"CFG_SCHEMADB\" (SCHEMAID, GROUPID, DBID, REPLUSER, REPLPSW) VALUES (1, 0, 1, " + user +
            ", " + Literal(scrambled) + ")");
        Cfg("INSERT INTO \"CFG_SCHEMADB\" (SCHEMAID, GROUPID, DBID, DBMASK, REPLUSER, REPLPSW, OFFDBID) VALUES "
            "(1, 1, 2, 1, " +
            user + ", '$(CFGT_PW)', 0)");
        // Database 3 itself cannot be opened, so a successful connection through this row proves
        // that OFFDBID was followed to database 2. Its mask 2 differs from row 2's mask 1 to show
        // whose mask is returned.
        Cfg("INSERT INTO \"CFG_SCHEMADB\" (SCHEMAID, GROUPID, DBID, DBMASK, REPLUSER, REPLPSW, OFFDBID) VALUES "
            "(1, 1, 3, 2, " +
            user + ", " + Literal(scrambled) + ", 2)");
    }

    void Cfg(const std::string& sql) { Exec(s.cfg, sql); }
    // The default text marks a variable that was found nowhere, which an empty default could not
    // tell from an empty value. No database is passed, so no table of a replicated database takes
    // part.
    std::string Var(const std::string& name) { return s.m.GetVariable(name, "<unset>", "", nullptr); }

    ConfigSetup s;
    // The file behind rows 1 and 10 to 13, while b is the one behind row 2.
    TempDatabase a;
    TempDatabase b;
};

TEST_F(ConfigConnect, AdministratorWithScrambledAndVariablePasswords) {
    for (int dbId : {1, 2}) {
        TIBDatabase db;
        std::string prefix;
        // Emptied on each pass, so that index 0 below is the first line of this connection and not
        // of the previous one.
        s.log.Lines.clear();
        s.m.ConnectAdminDatabase(db, dbId, prefix);
        ASSERT_TRUE(db.Connected()) << dbId;
        EXPECT_EQ(Var("DBID"), std::to_string(dbId));
        // An administrator connection belongs to no schema, so it sets DBID but leaves SCHEMAID
        // undefined.
        EXPECT_EQ(Var("SCHEMAID"), "<unset>");
        EXPECT_EQ(s.log.Lines.at(0), dbId == 1 ? "0||Connecting \"Source A\"" : "0||Connecting \"Target B\"");
        EXPECT_EQ(prefix, dbId == 1 ? "SRC$" : "REPL$");
        // For database 2 this also shows that $(CFGT_DIR) in the file name was expanded, since
        // b.Name() contains no variable.
        EXPECT_EQ(db.DatabaseName(), dbId == 1 ? a.Name() : b.Name());
        EXPECT_EQ(db.Params().Value("lc_ctype"), dbId == 1 ? "" : "UTF8");
        // The default transaction reads committed data.
        EXPECT_EQ(db.DefaultTransaction().Params().Lines(),
                  (std::vector<std::string>{"write", "read_committed", "rec_version", "wait"}));
    }
    // A missing row connects nothing and raises nothing.
    TIBDatabase db;
    // Filled beforehand so that a write to the output parameter would show.
    std::string prefix = "unchanged";
    s.m.ConnectAdminDatabase(db, 99, prefix);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(prefix, "unchanged");
}

// The way a run goes: the schema's source through the lookups, then each
// target of group 1 with its mask, all under the replication user.
TEST_F(ConfigConnect, SchemaDatabasesThroughTheLookups) {
    const int32_t sourceId = s.m.GetSourceDBId(1);
    TIBDatabase source;
    std::string sourcePrefix;
    // Group 0 is the source's group, and false asks for the database's own file rather than an
    // alternate.
    s.m.ConnectReplDatabase(source, 1, 0, sourceId, false, sourcePrefix);
    ASSERT_TRUE(source.Connected());
    EXPECT_EQ(source.DatabaseName(), a.Name());
    EXPECT_EQ(sourcePrefix, "SRC$");
    // Both targets end in file b: 2 through its own row, 3 through its alternate, database 2.
    for (int32_t targetId : {2, 3}) {
        TIBDatabase target;
        std::string prefix;
        s.m.ConnectReplDatabase(target, 1, 1, targetId, true, prefix);
        ASSERT_TRUE(target.Connected()) << targetId;
        EXPECT_EQ(target.DatabaseName(), b.Name());
        // The mask is looked up by the target's own id, so target 3 keeps mask 2 although it is
        // connected to database 2's file.
        EXPECT_EQ(s.m.GetDBMask(1, 1, targetId), targetId == 2 ? 1 : 2);
        // The server reports a plain login name in upper case, hence the conversion of the
        // expected name.
        EXPECT_EQ(Query(target, "SELECT CURRENT_USER FROM RDB$DATABASE"), UpperCase(Credentials().user));
    }
}

TEST_F(ConfigConnect, DialectIsClamped) {
    // Pairs of row and expected dialect: 0 and NULL rise to 1, 5 falls to 3, and values from 1 to
    // 3 stay as they are.
    for (auto [id, dialect] : {std::pair{10, 1}, {11, 3}, {12, 1}, {13, 2}, {1, 3}}) {
        TIBDatabase db;
        std::string prefix, name;
        // Only the parameters are filled in here; the check below makes sure that no connection is
        // opened on the way.
        ASSERT_TRUE(s.m.SetAdminDatabaseParams(db, id, prefix, name));
        EXPECT_EQ(db.SQLDialect(), dialect) << id;
        EXPECT_FALSE(db.Connected());
    }
    TIBDatabase db;
    std::string prefix, name;
    // A missing row is reported by the return value, not by an exception.
    EXPECT_FALSE(s.m.SetAdminDatabaseParams(db, 99, prefix, name));
}

TEST_F(ConfigConnect, ReplicationUserAndAlternateDatabase) {
    {
        TIBDatabase db;
        std::string prefix;
        s.m.ConnectReplDatabase(db, 1, 1, 2, true, prefix);  // OFFDBID 0: its own database
        ASSERT_TRUE(db.Connected());
        EXPECT_EQ(db.DatabaseName(), b.Name());
        // A replication connection sets all three variables; joining them lets one comparison
        // cover schema, group and database.
        EXPECT_EQ(Var("SCHEMAID") + "/" + Var("GROUPID") + "/" + Var("DBID"), "1/1/2");
    }
    {
        TIBDatabase db;
        std::string prefix;
        s.log.Lines.clear();
        s.m.ConnectReplDatabase(db, 1, 1, 3, true, prefix);  // OFFDBID 2: database 2 under row 3's user
        ASSERT_TRUE(db.Connected());
        EXPECT_EQ(db.DatabaseName(), b.Name());
        // Prefix, DBID and log name all come from the alternate, database 2; only the login comes
        // from row 3. Otherwise the prefix would be C$.
        EXPECT_EQ(prefix, "REPL$");
        EXPECT_EQ(Var("DBID"), "2");
        EXPECT_EQ(s.log.Lines.at(0), "0||Connecting \"Target B\"");
    }
    {
        // Without the alternate, row 3's own (missing) file fails after the log line.
        TIBDatabase db;
        std::string prefix;
        s.log.Lines.clear();
        EXPECT_THROW(s.m.ConnectReplDatabase(db, 1, 1, 3, false, prefix), EIBInterBaseError);
        EXPECT_EQ(s.log.Lines.at(0), "0||Connecting \"Missing C\"");
        // The prefix and DBID are set before the connection is tried, so after a failure they
        // already describe database 3. A caller cannot take a changed prefix as a sign of success.
        EXPECT_EQ(prefix, "C$");
        EXPECT_EQ(Var("DBID"), "3");
    }
    {
        TIBDatabase db;
        std::string prefix;
        s.m.ConnectReplDatabase(db, 1, 2, 2, true, prefix);  // no such group row
        EXPECT_FALSE(db.Connected());
    }
}

TEST_F(ConfigConnect, ServiceOfADatabase) {
    TIBCustomService service;
    std::string fileName;
    s.m.ConnectDatabaseService(service, 1, fileName);
    EXPECT_TRUE(service.Active());
    // The stored name is split for the service: the path comes back in fileName, while the host
    // goes to the service's server name and selects TCP.
    EXPECT_EQ(fileName, a.Path());
    EXPECT_EQ(service.ServerName(), "localhost");
    EXPECT_EQ(service.Protocol(), TServiceProtocol::TCP);
    // HasName is used because comparing the value with an empty string could not tell a missing
    // parameter from an empty one.
    EXPECT_FALSE(service.Params().HasName("lc_ctype"));
    EXPECT_EQ(s.CountLines("Connecting service \"Source A\""), 1);
    service.Detach();

    TIBCustomService none;
    fileName = "unchanged";
    s.m.ConnectDatabaseService(none, 99, fileName);
    EXPECT_FALSE(none.Active());
    EXPECT_EQ(fileName, "unchanged");
}

TEST_F(ConfigConnect, Lookups) {
    EXPECT_EQ(s.m.GetSourceDBId(1), 1);
    EXPECT_EQ(s.m.GetSchemaType(1), 1);
    EXPECT_EQ(s.m.GetDatabaseName(2), "Target B");
    EXPECT_EQ(s.m.GetDatabaseType(3), 1);
    EXPECT_EQ(s.m.GetDBMask(1, 1, 3), 2);
    // A missing mask row gives -1 and no exception, unlike the lookups in the table below.
    // Database 4 is in no group, and schema 2 has no rows yet at this point.
    EXPECT_EQ(s.m.GetDBMask(1, 1, 4), -1);
    EXPECT_EQ(s.m.GetDBMask(2, 0, 1), -1);

    struct Missing {
        // The lookup is wrapped in a function so that it runs, and throws, inside the try block of
        // the loop and not while the table is built.
        std::function<void()> call;
        const char* message;
    };
    Cfg("INSERT INTO \"CFG_SCHEMATA\" (SCHEMAID, NAME) VALUES (2, 'no source')");
    const Missing missing[] = {
        {[&] { s.m.GetSourceDBId(2); }, "Schema 2 not defined"},  // a schema without a group-0 row
        {[&] { s.m.GetSourceDBId(7); }, "Schema 7 not defined"},
        {[&] { s.m.GetSchemaType(7); }, "Schema 7 not defined"},
        {[&] { s.m.GetDatabaseName(8); }, "Database 8 not defined"},
        {[&] { s.m.GetDatabaseType(8); }, "Database 8 not defined"},
    };
    for (const Missing& m : missing) {
        try {
            m.call();
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << m.message;
        } catch (const EMirrovanError& e) {
            EXPECT_STREQ(e.what(), m.message);
            EXPECT_EQ(e.Code(), 1);
        }
    }
}

TEST_F(ConfigConnect, ConfigVersionCheck) {
    // The result is 0 for a usable version, 2 for one that is too old and 1 when there is none.
    // 2.0.01 still passes although new databases get 2.0.03, and 3 passes without its minor parts.
    for (auto [version, expected] :
         {std::pair{"2.0.03", 0}, {"2.0.01", 0}, {"2.0.02", 0}, {"3", 0}, {"2.0.00", 2}, {"1.0", 2}, {"", 1}}) {
        Cfg("UPDATE \"CFG_ENVIRONMENT\" SET VAL=" + Literal(version) + " WHERE NAME='_VERSION'");
        EXPECT_EQ(s.m.CheckConfigVersion(), expected) << version;
    }
    // A missing row and, further down, a missing table count as no version, just like the empty
    // value above, and neither may raise an error.
    Cfg("DELETE FROM \"CFG_ENVIRONMENT\"");
    EXPECT_EQ(s.m.CheckConfigVersion(), 1);
    Cfg("DROP TABLE \"CFG_ENVIRONMENT\"");
    EXPECT_EQ(s.m.CheckConfigVersion(), 1);
}

TEST_F(ConfigConnect, EnvironmentTableOperations) {
    TIBDatabase& cfg = s.cfg;
    // The value comes before the name in this call. A new name is stored in upper case, so abc
    // becomes ABC.
    s.m.SetEnvironmentValue(cfg, "CFG_", "one", "abc");
    EXPECT_EQ(Query(cfg, "SELECT VAL FROM \"CFG_ENVIRONMENT\" WHERE NAME='ABC'"), "one");
    // Inserted directly, because SetEnvironmentValue would store the name in upper case. The next
    // call must find this row whatever its case, update it and leave its spelling alone, not add a
    // second MIXED.
    Cfg("INSERT INTO \"CFG_ENVIRONMENT\" (NAME, VAL) VALUES ('MiXed', 'old')");
    s.m.SetEnvironmentValue(cfg, "CFG_", "it's new", "mixed");
    EXPECT_EQ(Query(cfg, "SELECT VAL FROM \"CFG_ENVIRONMENT\" WHERE NAME='MiXed'"), "it's new");
    EXPECT_EQ(Query(cfg, "SELECT COUNT(*) FROM \"CFG_ENVIRONMENT\" WHERE UPPER(NAME)='MIXED'"), "1");
    EXPECT_EQ(s.m.GetEnvironmentValue(&cfg, "CFG_", "dflt", "Abc"), "one");
    EXPECT_EQ(s.m.GetEnvironmentValue(&cfg, "CFG_", "dflt", "nothing"), "dflt");
    EXPECT_EQ(s.m.GetEnvironmentValue(&cfg, "NOPREFIX_", "dflt", "abc"), "dflt");  // no such table
    EXPECT_EQ(s.m.GetEnvironmentValue(nullptr, "CFG_", "dflt", "abc"), "dflt");

    TStringList lines;
    // The lines cover the special cases of saving: blanks around a name are cut and the name
    // upper-cased, a line without a name is dropped, and _VERSION is not taken over.
    lines.Add("NEW1=a");
    lines.Add(" new2 =b");
    lines.Add("_VERSION=9.9");
    lines.Add("=no name");
    lines.Add("EMPTY=");
    // Saving replaces the table's contents: ABC and MiXed from above are gone afterwards, and only
    // the version record outlives it.
    s.m.SaveEnvironment(cfg, "CFG_", lines);
    TStringList loaded;
    s.m.LoadEnvironment(cfg, "CFG_", false, loaded);
    EXPECT_EQ(loaded.Text(), "NEW1=a\nNEW2=b\n");  // EMPTY is stored, but an empty value makes no entry
    EXPECT_EQ(Query(cfg, "SELECT COUNT(*) FROM \"CFG_ENVIRONMENT\" WHERE NAME='EMPTY'"), "1");
    TStringList all;
    all.Add("KEPT=x");
    // With true the version record is included, still 2.0.03 and not the 9.9 from the list.
    // Loading adds to the list, so KEPT stays.
    s.m.LoadEnvironment(cfg, "CFG_", true, all);
    EXPECT_EQ(all.Text(), "KEPT=x\nNEW1=a\nNEW2=b\n_VERSION=2.0.03\n");

    // A save that fails part way changes nothing.
    TStringList bad;
    bad.Add("GOOD=1");
    // 2000 characters do not fit into VAL, a VARCHAR(1024). GOOD comes first so that there is
    // already work to undo when this line fails.
    bad.Add("TOO_LONG=" + std::string(2000, 'x'));
    EXPECT_ANY_THROW(s.m.SaveEnvironment(cfg, "CFG_", bad));
    TStringList after;
    s.m.LoadEnvironment(cfg, "CFG_", false, after);
    EXPECT_EQ(after.Text(), "NEW1=a\nNEW2=b\n");
    // The failed save must also end its transaction, or later work on this connection would run
    // inside it.
    EXPECT_FALSE(cfg.DefaultTransaction().InTransaction());
}

// Names beyond ASCII are matched and stored as the server upper-cases them,
// as the manager stores them: any case of a name finds its row.
TEST_F(ConfigConnect, EnvironmentNamesBeyondAsciiAreUpperCasedByTheServer) {
    TempDatabase utf8(3, "UTF8");
    TIBDatabase db(utf8.Name());
    SetLogin(db);
    // Makes the connection treat the literals' bytes as UTF-8, which the server needs in order to
    // upper-case ä and ö.
    db.Params().SetValue("lc_ctype", "UTF8");
    db.Open();
    Exec(db, "CREATE TABLE \"U$ENVIRONMENT\" (NAME VARCHAR(50) NOT NULL PRIMARY KEY, VAL VARCHAR(1024))");
    Exec(db, "INSERT INTO \"U$ENVIRONMENT\" VALUES ('STÄDTE', 'stored by the manager')");

    // An upper-casing limited to ASCII would turn this into STäDTE and miss the row.
    EXPECT_EQ(s.m.GetEnvironmentValue(&db, "U$", "dflt", "städte"), "stored by the manager");
    s.m.SetEnvironmentValue(db, "U$", "changed", "Städte");
    s.m.SetEnvironmentValue(db, "U$", "new", "ölpreis");
    // The inner query sorts by name before LIST joins the rows. STÄDTE comes first because S has a
    // lower code point than Ö.
    EXPECT_EQ(Query(db, "SELECT LIST(NAME || '=' || VAL, ';') FROM (SELECT * FROM \"U$ENVIRONMENT\" ORDER BY NAME)"),
              "STÄDTE=changed;ÖLPREIS=new");
    EXPECT_EQ(s.m.GetVariable("Ölpreis", "d", "U$", &db), "new");
}

TEST_F(ConfigConnect, VariablesFromTables) {
    TIBDatabase db(a.Name());
    SetLogin(db);
    db.Open();
    Exec(db, "CREATE TABLE \"SRC$ENVIRONMENT\" (NAME VARCHAR(50) NOT NULL PRIMARY KEY, VAL VARCHAR(1024))");
    Exec(db, "INSERT INTO \"SRC$ENVIRONMENT\" VALUES ('BOTH', 'database')");
    Exec(db, "INSERT INTO \"SRC$ENVIRONMENT\" VALUES ('NULLVAL', NULL)");
    Exec(db, "INSERT INTO \"SRC$ENVIRONMENT\" VALUES ('EMPTYVAL', '')");
    // The configuration table gets a value for four of the names, so each lookup below shows which
    // source wins over it.
    s.m.SetEnvironmentValue(s.cfg, "CFG_", "config", "BOTH");
    s.m.SetEnvironmentValue(s.cfg, "CFG_", "config", "NULLVAL");
    s.m.SetEnvironmentValue(s.cfg, "CFG_", "config", "LISTED");
    s.m.SetEnvironmentValue(s.cfg, "CFG_", "config", "CONFIGONLY");
    s.m.Environment.SetValue("LISTED", "list");

    EXPECT_EQ(s.m.GetVariable("BOTH", "d", "SRC$", &db), "database");
    EXPECT_EQ(s.m.GetVariable("both", "d", "SRC$", nullptr), "config");
    EXPECT_EQ(s.m.GetVariable("NULLVAL", "d", "SRC$", &db), "config");  // NULL counts as absent
    // An empty string is a value and ends the search with an empty result, whereas NULL lets it go
    // on to the next source.
    EXPECT_EQ(s.m.GetVariable("EMPTYVAL", "d", "SRC$", &db), "");
    EXPECT_EQ(s.m.GetVariable("LISTED", "d", "SRC$", &db), "list");
    EXPECT_EQ(s.m.GetVariable("CONFIGONLY", "d", "OTHER$", &db), "config");  // no OTHER$ table: skipped
    // The configuration table must win over a variable of the process. It is removed again right
    // after, since it would stay set for later tests in the same process.
    setenv("MIRRO_CONFIGONLY", "process", 1);
    EXPECT_EQ(s.m.GetVariable("CONFIGONLY", "d", "", nullptr), "config");
    unsetenv("MIRRO_CONFIGONLY");
    EXPECT_EQ(s.m.ExpandVariables("$(BOTH)-$(CONFIGONLY)", &db, "SRC$"), "database-config");
    db.Close();
    EXPECT_EQ(s.m.GetVariable("BOTH", "d", "SRC$", &db), "config");  // closed: skipped
}

TEST_F(ConfigConnect, PasswordExpansionErrorsHideThePassword) {
    // The variable reference has no closing parenthesis, so expansion fails while the text around
    // it is still readable. The message has to name the database without quoting that text.
    Cfg("UPDATE \"CFG_DATABASES\" SET ADMINPSW='topsecret$(CFGT' WHERE DBID=1");
    TIBDatabase db;
    std::string prefix;
    try {
        s.m.ConnectAdminDatabase(db, 1, prefix);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(std::string(e.what()).find("topsecret"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("password of database 1"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.Connected());
}

TEST_F(ConfigConnect, RelationsAndGenerators) {
    TIBDatabase db(a.Name());
    SetLogin(db);
    db.Open();
    Exec(db, "CREATE TABLE T1 (A INTEGER)");
    Exec(db, "CREATE VIEW V1 AS SELECT A FROM T1");
    Exec(db, "CREATE TABLE \"it's\" (A INTEGER)");
    Exec(db, "CREATE GENERATOR G1");
    // Too large for 32 bits, so a value cut down on the way would show.
    Exec(db, "SET GENERATOR G1 TO 5000000000");
    EXPECT_TRUE(s.m.RelationExists(db, "T1"));
    EXPECT_TRUE(s.m.RelationExists(db, "V1"));
    EXPECT_TRUE(s.m.RelationExists(db, "it's"));
    EXPECT_FALSE(s.m.RelationExists(db, "t1"));  // dialect 3 keeps the case
    // Joined unescaped between quotes, this name would make the condition true for every relation;
    // it has to be compared as a plain name. The lone quote after it would end in a syntax error
    // instead of false.
    EXPECT_FALSE(s.m.RelationExists(db, "T1' OR ''='"));
    EXPECT_FALSE(s.m.RelationExists(db, "x'"));
    EXPECT_TRUE(s.m.GeneratorExists(db, "G1"));
    // A step of 0 reads the generator without moving it, and a step of 1 returns the value after
    // the increase.
    EXPECT_EQ(s.m.GeneratorValue(db, "G1", 0), 5000000000LL);
    EXPECT_EQ(s.m.GeneratorValue(db, "G1", 1), 5000000001LL);
    // An unknown generator gives 0 without an error and, as the next check shows, is not created
    // by asking for it.
    EXPECT_EQ(s.m.GeneratorValue(db, "NOGEN", 1), 0);
    EXPECT_FALSE(s.m.GeneratorExists(db, "NOGEN"));
}

// Uses its own database rather than the fixture, whose databases serve the dialect 3 cases. In
// dialect 1 names are trimmed and upper-cased before the lookup.
TEST(ConfigConnectDialect1, NamesAreUpperCased) {
    TempDatabase d(1);
    TIBDatabase db(d.Name());
    SetLogin(db);
    db.Open();
    ASSERT_EQ(db.SQLDialect(), 1);
    TMirrovan m;
    Exec(db, "CREATE TABLE T1 (A INTEGER)");
    Exec(db, "CREATE GENERATOR G1");
    Exec(db, "SET GENERATOR G1 TO 41");
    EXPECT_TRUE(m.RelationExists(db, " t1 "));
    // The generator stands at 41, so one step gives 42, and the following step of 0 still reads
    // 42.
    EXPECT_EQ(m.GeneratorValue(db, "g1", 1), 42);
    EXPECT_EQ(m.GeneratorValue(db, "g1", 0), 42);
    EXPECT_EQ(m.GeneratorValue(db, "G1)+0", 0), 0);  // no such generator
}

}  // namespace
}  // namespace mirro::test
