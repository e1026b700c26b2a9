// Replication users on the server, cleaning a source's replication data,
// custom fields and replication roles, on the live server.
#include <gtest/gtest.h>

#include "admin/SystemObjects.h"
#include "base/Format.h"
#include "db/IBError.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "tests/admin/ReplFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;

// Runs the replicator's administrative calls on a live server and judges them by what the server
// then reports. Each test builds its own fixture, edits configuration rows where needed, calls the
// replicator and reads system or REPL$ tables through admin connections. Server users are created
// before the replication objects, and connections to a database are closed before its objects are
// dropped. The login probe here turns every std::exception into false, so false also covers a
// connection that failed for another reason than the password.
bool CanLogin(const std::string& database, const std::string& user, const std::string& password) {
    try {
        test::ConnectAs(database, user, password);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// STARTING matches a literal prefix, so an underscore in the stem is no wildcard. Comparing the
// result with user + ";" proves that exactly one account has the prefix; an empty string proves
// that none is left.
std::string ServerUsers(TIBDatabase& db, const std::string& stem) {
    std::string names;
    for (const std::string& row : Rows(db,
                                       "SELECT TRIM(SEC$USER_NAME) FROM SEC$USERS WHERE SEC$USER_NAME "
                                       "STARTING '" +
                                           stem + "' ORDER BY 1"))
        names += row + ";";
    return names;
}

TEST(ReplUsers, CreatedUpperCasePasswordChangedDroppedForEveryRow) {
    test::ReplFixture fx;
    TMirrovan& r = fx.Replicator();
    const std::string user = fx.ReplUser();
    fx.Forget(user);
    // Guards the test itself: if the configured spelling equalled the stored one, finding the user
    // below would prove nothing about upper-casing.
    ASSERT_NE(fx.ReplUserAsConfigured(), user);

    // The arguments are schema, group and database id; 0, 0 addresses the source's own row, 1, 2
    // further down the target in group 1.
    r.CreateServerObjects(1, 0, 0);
    auto admin = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(ServerUsers(*admin, user), user + ";");
    EXPECT_EQ(Query(*admin, "SELECT TRIM(SEC$LAST_NAME) FROM SEC$USERS WHERE SEC$USER_NAME='" + user + "'"),
              "Replicator");
    EXPECT_TRUE(CanLogin(fx.SourceName(), user, fx.ReplPassword()));

    // A second create changes only the password.
    Exec(fx.Config(), "UPDATE SCHEMADB SET REPLPSW='Other2' WHERE SCHEMAID=1");
    // The change goes through the target's row, yet the login is tried on the source: accounts
    // belong to the server, so both rows share one user and one password.
    r.CreateServerObjects(1, 1, 2);
    EXPECT_TRUE(CanLogin(fx.SourceName(), user, "Other2"));
    EXPECT_FALSE(CanLogin(fx.SourceName(), user, fx.ReplPassword()));
    EXPECT_EQ(Query(*admin, "SELECT TRIM(SEC$LAST_NAME) FROM SEC$USERS WHERE SEC$USER_NAME='" + user + "'"),
              "Replicator");

    // SYSDBA is never touched.
    test::Login login = test::Credentials();
    // The name is in lower case, so the exemption must not depend on spelling.
    Exec(fx.Config(),
         "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
         "VALUES (1,2,1,2,'sysdba','changed')");
    r.CreateServerObjects(1, 2, 1);
    r.DropServerObjects(1, 2, 1);
    EXPECT_TRUE(CanLogin(fx.SourceName(), login.user, login.password));

    // A row without user: create refuses, drop passes over it.
    Exec(fx.Config(), "UPDATE SCHEMADB SET REPLUSER=NULL WHERE SCHEMAID=1 AND GROUPID=2");
    EXPECT_THROW(r.CreateServerObjects(1, 2, 1), EMirrovanError);
    r.DropServerObjects(1, 2, 1);

    // Every row of database 1, disabled ones too: two users go.
    const std::string second = test::UniqueUserName("MIRRO_R2");
    fx.Forget(second);
    Exec(fx.Config(), "UPDATE SCHEMADB SET REPLUSER='" + second + "', REPLPSW='x2' WHERE SCHEMAID=1 AND GROUPID=2");
    r.CreateServerObjectsForDatabase(1);
    EXPECT_EQ(ServerUsers(*admin, second), second + ";");
    // Disabling the row after its user was created must not hide it from the drop, or the account
    // would be left on the server.
    Exec(fx.Config(), "UPDATE SCHEMADB SET DISABLED='Y' WHERE SCHEMAID=1 AND GROUPID=2");
    r.DropServerObjectsForDatabase(1);
    // The target's row still names this user, but the drop for database 1 removes the account all
    // the same.
    EXPECT_EQ(ServerUsers(*admin, user), "");
    EXPECT_EQ(ServerUsers(*admin, second), "");
}

TEST(CleanSystemData, OneTargetOrTheWholeGroup) {
    test::ReplFixture fx;
    TMirrovan& r = fx.Replicator();
    fx.Forget(fx.ReplUser());
    r.CreateServerObjects(1, 0, 0);
    r.CreateSystemObjects(1, 255, 0, 0);
    // A second target of group 1 with bit 2.
    Exec(fx.Config(), "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER) VALUES (1,1,3,2,'X')");
    auto source = test::ConnectAdmin(fx.SourceName());
    // The parameters are sequence, mask, pending, but the statement takes mask, pending, sequence.
    // Bit 1 stands for database 2 and bit 2 for database 3, so put(3, 0, 3) is pending for both.
    auto put = [&](int seq, int mask, int pending) {
        Exec(*source, Format("INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,DBMASK,DBMASK_PENDING,SEQID,RELATIONID) "
                             "VALUES (1,1,{},{},{},1)",
                             mask, pending, seq));
    };
    put(1, 3, 0);
    put(2, 2, 0);
    put(3, 0, 3);
    put(4, 1, 0);
    Exec(*source, "INSERT INTO \"REPL$MAN\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID) VALUES (1,1,3,5,1)");
    Exec(*source, "INSERT INTO \"REPL$TRANSFER\" (TRANSFERID,STATUS,SCHEMAID,GROUPID,DBID) VALUES (1,'S',1,1,2)");
    Exec(*source, "INSERT INTO \"REPL$TRANSFER\" (TRANSFERID,STATUS,SCHEMAID,GROUPID,DBID) VALUES (2,'S',1,1,3)");

    // A database that is no target of the group is refused, nothing changes.
    EXPECT_THROW(r.CleanSystemData(1, 1, 9), EMirrovanError);
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "4");

    // Cleaning database 2 clears bit 1 in both masks. Row 1 goes from 3 to 2, row 2 has no such
    // bit and stays, row 3 keeps pending 2, and row 4 reaches 0 in both masks and is deleted.
    r.CleanSystemData(1, 1, 2);
    EXPECT_EQ(Rows(*source, "SELECT SEQID, DBMASK, DBMASK_PENDING FROM \"REPL$LOG\" ORDER BY SEQID"),
              (std::vector<std::string>{"1|2|0", "2|2|0", "3|0|2"}));
    // REPL$MAN follows the same bit rule, whereas a transfer carries a database id instead of a
    // mask, so its whole row goes.
    EXPECT_EQ(Rows(*source, "SELECT SEQID, DBMASK FROM \"REPL$MAN\""), std::vector<std::string>{"5|2"});
    EXPECT_EQ(Rows(*source, "SELECT DBID FROM \"REPL$TRANSFER\""), std::vector<std::string>{"3"});

    // Database 0 means every target of the group. Counts cannot be negative, so a sum of 0 shows
    // that all three tables are empty.
    r.CleanSystemData(1, 1, 0);
    EXPECT_EQ(Query(*source,
                    "SELECT (SELECT COUNT(*) FROM \"REPL$LOG\") + (SELECT COUNT(*) FROM \"REPL$MAN\") + "
                    "(SELECT COUNT(*) FROM \"REPL$TRANSFER\") FROM RDB$DATABASE"),
              "0");
}

TEST(CustomFields, AddedOnceBadLinesSkipped) {
    test::ReplFixture fx;
    // One definition per line, as table | column | type. Only the first and last are valid; the
    // others are comments, lack the type, name an unknown table, or carry a comma or semicolon
    // that would add a further clause. The comma in NUMERIC(10,2) is inside parentheses and must
    // still pass.
    Exec(fx.Config(),
         "UPDATE DATABASES SET CUSTOMFIELDS='LOG | CHANGED_BY | VARCHAR(31)' || ASCII_CHAR(10) || "
         "'# comment' || ASCII_CHAR(10) || '// comment' || ASCII_CHAR(10) || 'LOG|X' || ASCII_CHAR(10) || "
         "'LOG | A | INTEGER, DROP DBMASK' || ASCII_CHAR(10) || 'LOG | C | INTEGER; DROP TABLE X' || "
         "ASCII_CHAR(10) || 'NOPE | Y | INTEGER' || ASCII_CHAR(10) || "
         "'MAN | AMOUNT | NUMERIC(10,2) DEFAULT 0' WHERE DBID=1");
    fx.Replicator().CreateSystemObjects(0, 255, 0, 1);
    // Positions count from 0, so this lists columns from the eleventh on. REPL$MAN has CONFLICT
    // and DESCRIPTION there by default, which is why they stand among the expected names.
    auto columns = [&]() {
        auto source = test::ConnectAdmin(fx.SourceName());
        return Rows(*source,
                    "SELECT TRIM(RDB$RELATION_NAME)||'.'||TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                    "WHERE RDB$RELATION_NAME IN ('REPL$LOG','REPL$MAN') AND RDB$FIELD_POSITION>9 ORDER BY 1");
    };
    const std::vector<std::string> expected{"REPL$LOG.CHANGED_BY", "REPL$MAN.AMOUNT", "REPL$MAN.CONFLICT",
                                            "REPL$MAN.DESCRIPTION"};
    EXPECT_EQ(columns(), expected);
    auto source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(Query(*source,
                    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME='DBMASK' AND "
                    "RDB$RELATION_NAME='REPL$LOG'"),
              "1");
    source.reset();
    // The second install must recognise the custom columns already present, since adding a column
    // twice is an error on the server.
    fx.Replicator().CreateSystemObjects(0, 255, 0, 1);
    EXPECT_EQ(columns(), expected);

    // A text-file target carries no objects: the operation stops silently.
    Exec(fx.Config(), "UPDATE DATABASES SET DBTYPE=1 WHERE DBID=2");
    EXPECT_THROW(fx.Replicator().CreateSystemObjects(1, 255, 1, 2), EAbortSilently);
    EXPECT_THROW(fx.Replicator().DropSystemObjects(1, 1, 2, false), EAbortSilently);
    auto target = test::ConnectAdmin(fx.TargetName());
    EXPECT_EQ(Query(*target, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING 'REPL$'"), "0");
}

TEST(ReplicationRole, ReceivesTheGrantsAndIsDroppedUnlessShared) {
    test::ReplFixture fx;
    TMirrovan& r = fx.Replicator();
    fx.Forget(fx.ReplUser());
    auto source = test::ConnectAdmin(fx.SourceName());
    Exec(*source, "CREATE TABLE R1 (ID INTEGER NOT NULL PRIMARY KEY)");
    fx.AddRelation(1, "R1", {{"ID", 1}});
    Exec(fx.Config(), "UPDATE SCHEMADB SET REPLROLE='MIRRO_REPL' WHERE SCHEMAID=1 AND GROUPID=0");
    r.CreateServerObjects(1, 0, 0);
    r.CreateSystemObjects(1, 255, 0, 0);
    // With a role configured, this grant goes to the role and not to the user by name, and PUBLIC
    // gets nothing on REPL$ objects.
    EXPECT_EQ(Query(*source,
                    "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER='MIRRO_REPL' AND "
                    "RDB$RELATION_NAME='REPL$LOG_DELETE'"),
              "1");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER='" + fx.ReplUser() +
                                 "' AND RDB$RELATION_NAME='REPL$LOG_DELETE'"),
              "0");
    EXPECT_EQ(Query(*source,
                    "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER='PUBLIC' AND "
                    "RDB$RELATION_NAME STARTING 'REPL$'"),
              "0");
    // The session must name the role, or the user lacks the grant checked above. The empty log
    // afterwards shows that the replication user's writes stay uncaptured under a role too.
    auto repl = test::ConnectAs(fx.SourceName(), fx.ReplUser(), fx.ReplPassword(), "MIRRO_REPL");
    Exec(*repl, "INSERT INTO R1 VALUES (1)");
    EXPECT_EQ(Query(*repl, "SELECT COUNT(*) FROM \"REPL$LOG2\"(0,0)"), "0");
    repl.reset();
    source.reset();

    // Another row of the database names the role: it stays.
    Exec(fx.Config(), "INSERT INTO SCHEMATA (SCHEMAID,NAME) VALUES (2,'t')");
    Exec(fx.Config(), "INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,REPLUSER,REPLROLE) VALUES (2,0,1,'X','MIRRO_REPL')");
    r.DropSystemObjects(1, 0, 0, false);
    source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME='MIRRO_REPL'"), "1");
    source.reset();
    Exec(fx.Config(), "DELETE FROM SCHEMADB WHERE SCHEMAID=2");
    // An earlier drop has already run on this database, so this one must cope with what is missing
    // and still remove the role.
    r.DropSystemObjectsForDatabase(1, false);
    source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME='MIRRO_REPL'"), "0");
}

TEST(Dialect1, InstallsLogsAndDrops) {
    test::ReplFixture fx(0, 1);
    TMirrovan& r = fx.Replicator();
    auto source = test::ConnectAdmin(fx.SourceName());
    // Unquoted, the name is stored as D1_TABLE while the configuration keeps lower case, and the
    // install has to match the two. REPL$ names are unquoted in this test because dialect 1 reads
    // double quotes as string literals.
    Exec(*source, "CREATE TABLE d1_table (id INTEGER NOT NULL PRIMARY KEY, amount NUMERIC(9,2), note VARCHAR(10))");
    fx.AddRelation(1, "d1_table", {{"id", 1}, {"amount", 2}, {"note", 2}});
    fx.Forget(fx.ReplUser());
    r.CreateServerObjects(1, 0, 0);
    r.CreateSystemObjects(1, 255, 0, 0);
    Exec(*source, "INSERT INTO D1_TABLE VALUES (1, 12.34, 'x')");
    const std::string seq = Query(*source, "SELECT SEQID FROM REPL$LOG");
    // Field ids follow the order given to AddRelation. The key field is not repeated among the
    // values, so only 2 and 3 return, the NUMERIC as text.
    EXPECT_EQ(Rows(*source, "SELECT FIELDID, TRIM(DATATYPE), DATA_S FROM REPL$FIELD2(1," + seq + ",NULL,NULL)"),
              (std::vector<std::string>{"2|S|12.34", "3|S|x"}));
    auto repl = test::ConnectAs(fx.SourceName(), fx.ReplUser(), fx.ReplPassword());
    Exec(*repl, "DELETE FROM D1_TABLE");
    EXPECT_EQ(Query(*repl, "SELECT COUNT(*) FROM REPL$LOG2(0,0)"), "1");
    repl.reset();
    source.reset();

    // The target through its database id.
    r.CreateSystemObjectsForDatabase(2, 255);
    auto target = test::ConnectAdmin(fx.TargetName());
    EXPECT_EQ(Query(*target, "SELECT COUNT(*) FROM REPL$CONFIG"), "1");
    target.reset();
    r.DropSystemObjectsForDatabase(2, false);
    target = test::ConnectAdmin(fx.TargetName());
    EXPECT_EQ(Query(*target, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING 'REPL$'"), "0");

    // A schema the configuration no longer lists for the source is still
    // removed: the source's own CONFIG table names it.
    Exec(fx.Config(), "DELETE FROM SCHEMADB WHERE DBID=1");
    r.DropSystemObjectsForDatabase(1, false);
    source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING 'REPL$'"), "0");
    // Triggers on the application's table would not vanish with the REPL$ tables, hence the
    // separate count.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING 'TG_'"), "0");
}

TEST(FunctionLibrary, RefusedLibraryStopsWithAHint) {
    test::ReplFixture fx;
    auto source = test::ConnectAdmin(fx.SourceName());
    // A declaration the server cannot load stands in for a missing library.
    Exec(*source,
         "DECLARE EXTERNAL FUNCTION \"REPL$BIT_AND\" integer, integer returns integer by value "
         "ENTRY_POINT 'Bit_And' MODULE_NAME 'mirro_no_such_library'");
    source.reset();
    try {
        fx.Replicator().CreateSystemObjects(0, 255, 0, 1);
        ADD_FAILURE() << "installed";
    } catch (const EMirrovanError& e) {
        EXPECT_NE(std::string(e.what()).find("install mirro_udf"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("enable UDF access"), std::string::npos) << e.what();
    }
    source = test::ConnectAdmin(fx.SourceName());
    // The install must stop before its first trigger, since a trigger relying on a function that
    // cannot be loaded would make writes to its table fail.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING 'TG_'"), "0");
}

}  // namespace
}  // namespace mirro
