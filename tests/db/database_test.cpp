// Connections: embedded (plain file name) and server names, creating and
// dropping databases, dialects, connection parameters and names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/IBDatabaseName.h"
#include "db/IBError.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Connections are taken through naming, creating, opening, closing and dropping on real databases,
// and the outcome is read from the system and monitoring tables or from the file system. A login
// is set before a connection is opened or a database created, and changed parameters count from
// the next Open. FileExists looks from the test's own process and answers false for any failure of
// stat. The name-splitting cases at the end need no database at all.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(Database, EmbeddedFileDatabaseWorks) {
    const std::string path = "/tmp/" + test::UniqueTestFileName("mirro_embedded", ".fdb");
    // Removes the file even when the test leaves early by an exception. It is declared before the
    // connection, so it is destroyed after it, and it does no harm when DropDatabase has already
    // deleted the file.
    struct Remove {
        std::string path;
        ~Remove() { unlink(path.c_str()); }
    } remove{path};

    TIBDatabase db(path);
    test::SetLogin(db);
    db.CreateDatabase(8192, "UTF8");
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(FileExists(path));  // opened in this process, not by the server
    test::Exec(db, "CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))");
    test::Exec(db, "INSERT INTO T VALUES (1, 'one')");
    db.Close();

    // Reopening makes the checks below read what was stored: the row, the character set and the
    // page size given to CreateDatabase.
    db.Open();
    EXPECT_EQ(test::Query(db, "SELECT NAME FROM T WHERE ID=1"), "one");
    EXPECT_EQ(test::Query(db, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "UTF8");
    EXPECT_EQ(test::Query(db, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "8192");
    db.DropDatabase();
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(FileExists(path));
}

TEST(Database, DialectComesFromTheDatabase) {
    test::TempDatabase d1(1);
    TIBDatabase db(d1.Name());
    test::SetLogin(db);
    // The 3 asked for here gives way to the dialect of the existing database, so both getters
    // report 1 after Open.
    db.SetSQLDialect(3);
    db.Open();
    EXPECT_EQ(db.SQLDialect(), 1);
    EXPECT_EQ(db.DBSQLDialect(), 1);
    // Dialect 1 texts: double quotes delimit strings.
    EXPECT_EQ(test::Query(db, "SELECT \"text\" FROM RDB$DATABASE"), "text");
    db.Close();

    // The same path is used with the host prefix for the server and bare for FileExists, so the
    // server must run on this machine.
    const std::string path = std::string(test::kTestDatabaseDir) + "/" + test::UniqueTestFileName("created", ".fdb");
    TIBDatabase created("localhost:" + path);
    test::SetLogin(created);
    // A new database has no dialect of its own yet, so here the requested one is kept and stored
    // in it.
    created.SetSQLDialect(1);
    created.CreateDatabase();
    EXPECT_EQ(created.SQLDialect(), 1);
    EXPECT_EQ(test::Query(created, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), "1");
    created.DropDatabase();
    EXPECT_FALSE(FileExists(path));
}

TEST(Database, ParametersReachTheServer) {
    test::TempDatabase temp(3, "UTF8");
    TIBDatabase db(temp.Name());
    test::SetLogin(db);
    // The database itself is UTF8, so a WIN1252 attachment can only come from this parameter.
    db.Params().SetValue("lc_ctype", "WIN1252");
    db.Params().SetValue("sql_role_name", "NOBODY");
    db.Open();
    EXPECT_EQ(test::Query(db,
                          "SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C "
                          "ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                          "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
              "WIN1252");
    // A role that the user is not granted leaves no role in force.
    EXPECT_EQ(test::Query(db, "SELECT CURRENT_ROLE FROM RDB$DATABASE"), "NONE");
    db.Close();

    db.Params().SetValue("password", "wrong password");
    EXPECT_THROW(db.Open(), EIBInterBaseError);
    EXPECT_FALSE(db.Connected());
    // The wrong password is still set, yet the error expected now is the client's: an unknown
    // option name is refused as such.
    db.Params().SetValue("no_such_option", "1");
    EXPECT_THROW(db.Open(), EIBClientError);
}

TEST(Database, HandlersRunAroundConnectAndDisconnect) {
    test::TempDatabase temp;
    TIBDatabase db(temp.Name());
    test::SetLogin(db);
    // Each handler adds a letter, upper case for connecting and lower case for disconnecting, and
    // a sign for Connected() at that moment. "B-A+b+a-" thus says that the connection is up after
    // connecting and still up just before disconnecting.
    std::string trace;
    db.BeforeConnect = [&](TIBDatabase& d) { trace += d.Connected() ? "B+" : "B-"; };
    db.AfterConnect = [&](TIBDatabase& d) { trace += d.Connected() ? "A+" : "A-"; };
    db.BeforeDisconnect = [&](TIBDatabase& d) { trace += d.Connected() ? "b+" : "b-"; };
    db.AfterDisconnect = [&](TIBDatabase& d) { trace += d.Connected() ? "a+" : "a-"; };
    db.Open();
    EXPECT_TRUE(db.TestConnected());
    db.Close();
    EXPECT_EQ(trace, "B-A+b+a-");
    EXPECT_THROW(db.SetSQLDialect(4), EIBClientError);
}

TEST(Database, BeforeConnectMaySupplyTheName) {
    test::TempDatabase temp;
    TIBDatabase db("");
    // The handler runs before the missing name counts as an error, so it can supply both name and
    // login. The unnamed connection below has no handler, and its Open must throw.
    db.BeforeConnect = [&](TIBDatabase& d) {
        d.SetDatabaseName(temp.Name());
        test::SetLogin(d);
    };
    db.Open();
    EXPECT_TRUE(db.TestConnected());

    TIBDatabase unnamed("");
    EXPECT_THROW(unnamed.Open(), EIBClientError);
}

// The expected parts of one name. A local name leaves host and port empty and keeps its whole text
// as the path.
struct NameCase {
    const char* name;
    bool remote;
    const char* host;
    const char* port;
    const char* path;
};

class DatabaseNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DatabaseNames, Split) {
    const NameCase& c = GetParam();
    TIBDatabaseNameParts parts = SplitIBDatabaseName(c.name);
    EXPECT_EQ(parts.remote, c.remote);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
}

// In "db.example/3051:/data/a.fdb" the slash parts host from port and the colon ends both. A colon
// alone does not make a name remote: after a single drive letter, or inside a path that starts
// with a slash, it stays part of the path.
INSTANTIATE_TEST_SUITE_P(Cases, DatabaseNames,
                         ::testing::Values(NameCase{"localhost:/data/a.fdb", true, "localhost", "", "/data/a.fdb"},
                                           NameCase{"db.example/3051:/data/a.fdb", true, "db.example", "3051",
                                                    "/data/a.fdb"},
                                           NameCase{"server:alias", true, "server", "", "alias"},
                                           NameCase{"/data/a.fdb", false, "", "", "/data/a.fdb"},
                                           NameCase{"C:\\data\\a.gdb", false, "", "", "C:\\data\\a.gdb"},
                                           NameCase{"/data/odd:name.fdb", false, "", "", "/data/odd:name.fdb"}));

}  // namespace
}  // namespace mirro
