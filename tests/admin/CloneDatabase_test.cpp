// Cloning a schema's source database over a target database.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "admin/TempBackupFile.h"
#include "engine/MirrovanError.h"
#include "tests/admin/MaintFixture.h"
#include "tests/support/Isql.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

// Names in parent that begin with the clone prefix; rfind with position 0 matches at the start
// only. A folder that cannot be opened gives an empty set, the same as one without clones.
std::set<std::string> CloneDirectories(const std::string& parent) {
    std::set<std::string> names;
    if (DIR* dir = opendir(parent.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind("mirro-clone-", 0) == 0) names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(TempBackupFile, IsAPrivateDirectoryRemovedAtTheEnd) {
    std::string directory, path;
    {
        TTempBackupFile a;
        // A second object alive at the same time shows that two clones do not share a directory.
        TTempBackupFile b;
        directory = a.Directory();
        path = a.Path();
        EXPECT_NE(a.Directory(), b.Directory());
        EXPECT_EQ(path.rfind(directory + "/", 0), 0u);
        const char* tmp = std::getenv("TMPDIR");
        // The expected parent follows TMPDIR only when it is an absolute path, otherwise /tmp.
        const std::string parent = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
        EXPECT_EQ(directory.rfind(parent + "/mirro-clone-", 0), 0u);
        struct stat st {};
        ASSERT_EQ(stat(directory.c_str(), &st), 0);
        // The mask drops the file type bits; 0700 leaves access to the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Creates the backup file, so that the destructor has a directory with content to remove.
        FILE* f = fopen(path.c_str(), "w");
        if (f) fclose(f);
    }
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_NE(stat(directory.c_str(), &st), 0);
}

// TMPDIR is given with a trailing slash, and the expected path has a single one, so a doubled
// slash would fail the test.
TEST(TempBackupFile, HonoursTMPDIR) {
    char parentName[] = "/tmp/mirro-tmpdir-test-XXXXXX";
    ASSERT_NE(mkdtemp(parentName), nullptr);
    const char* oldTmp = std::getenv("TMPDIR");
    // A copy is needed, since setenv may invalidate the text getenv returned. Afterwards oldTmp
    // only tells whether the variable was set.
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", (std::string(parentName) + "/").c_str(), 1);
    std::string directory;
    {
        TTempBackupFile file;
        directory = file.Directory();
    }
    if (oldTmp != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    rmdir(parentName);
    EXPECT_EQ(directory.rfind(std::string(parentName) + "/mirro-clone-", 0), 0u) << directory;
}

// Gives the source two rows in ITEMS and the target a MARKER table that the source lacks. MARKER
// tells afterwards whether the target was replaced or left alone.
class CloneDatabase : public test::MaintFixture {
protected:
    void SetUp() override {
        MaintFixture::SetUp();
        test::RunIsql(source.Name(), R"SQL(
CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));
INSERT INTO ITEMS VALUES (1, 'one');
INSERT INTO ITEMS VALUES (2, 'two');
COMMIT;
)SQL");
        test::RunIsql(target.Name(), "CREATE TABLE MARKER (ID INTEGER);\nCOMMIT;\n");
        mirrovan.GenerateRelations(1, 1);
        mirrovan.CreateSystemObjects(1, 255, 0, 0);
        mirrovan.CreateSystemObjects(1, 255, 1, 2);
        auto db = test::Connect(source.Name());
        // Without REPL$ tables in the source, a later count of 0 in the target would prove
        // nothing. A failed assertion in SetUp also keeps the test body from running.
        ASSERT_NE(Query(*db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'REPL$'"), "0");
    }

    // Connects anew for each query, so the answer comes from the database as the clone left it.
    std::string TargetQuery(const std::string& sql) {
        auto db = test::Connect(target.Name());
        return Query(*db, sql);
    }
    // Replication objects of the target: tables, procedures and triggers.
    std::string ReplicationObjects() {
        // Triggers are counted whatever their name, as long as they are not system ones; COALESCE
        // treats a null flag as 0.
        return TargetQuery(
            "SELECT COUNT(*) FROM (SELECT RDB$RELATION_NAME N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING "
            "WITH 'REPL$' UNION ALL SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING "
            "WITH 'REPL$' UNION ALL SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)");
    }
};

TEST_F(CloneDatabase, TheTargetGetsTheDataWithoutReplicationObjects) {
    // A folder of this test's own as TMPDIR, so clones of tests running at the
    // same time do not show up here; the server's user must be able to enter it.
    char parentName[] = "/tmp/mirro-clone-test-XXXXXX";
    ASSERT_NE(mkdtemp(parentName), nullptr);
    const std::string parent = parentName;
    // mkdtemp makes the folder 0700; 0711 lets other users pass through it but not list it.
    chmod(parent.c_str(), 0711);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", parent.c_str(), 1);
    // A guard object, so TMPDIR is put back and the folder removed even when CloneDatabase throws.
    // The rmdir works only on an empty folder.
    struct Restore {
        std::string parent, saved;
        bool had;
        ~Restore() {
            if (had)
                setenv("TMPDIR", saved.c_str(), 1);
            else
                unsetenv("TMPDIR");
            rmdir(parent.c_str());
        }
    } restore{parent, savedTmp, oldTmp != nullptr};

    mirrovan.CloneDatabase(1, 1, 2, false);
    // Each row is ID and NAME run together, so (1, 'one') and (2, 'two') read "1one,2two".
    EXPECT_EQ(TargetQuery("SELECT LIST(ID || NAME, ',') FROM (SELECT ID, NAME FROM ITEMS ORDER BY ID)"), "1one,2two");
    // MARKER is gone: the clone replaces the target's content and does not merge into it.
    EXPECT_EQ(TargetQuery("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='MARKER'"), "0");
    EXPECT_EQ(ReplicationObjects(), "0");
    EXPECT_EQ(LogLines("Cloning database DBId:1 for SchemaId:1,GroupId:1,DBId:2").size(), 1u);
    // Looked at while the guard still lives, so the temporary directory must have been removed by
    // the clone itself.
    EXPECT_EQ(CloneDirectories(parent), std::set<std::string>{});
}

TEST_F(CloneDatabase, AnEmptyCloneKeepsTheStructureOnly) {
    mirrovan.CloneDatabase(1, 1, 2, true);
    EXPECT_EQ(TargetQuery("SELECT COUNT(*) FROM ITEMS"), "0");
    // The log mentions REPL$CONFIG, yet the count below expects no REPL$ table left at the end.
    EXPECT_EQ(LogLines("Copying datata to \"REPL$CONFIG\"").size(), 1u);
    EXPECT_EQ(ReplicationObjects(), "0");
}

TEST_F(CloneDatabase, RefusalsLeaveTheTargetUntouched) {
    // Makes the target's prefix differ from the source's REPL$, which the first case needs for its
    // refusal.
    Exec(*cfg, "UPDATE DATABASES SET OBJPREFIX='RX$' WHERE DBID=2");
    // Database 5 names the same file as the target but has type TEXTFILE, which the second case
    // expects to be refused.
    AddDatabase(5, target.Name(), "TEXTFILE", "REPL$", 1);
    Exec(*cfg, "INSERT INTO SCHEMADB(SCHEMAID,GROUPID,DBID) VALUES (1,1,5)");
    struct Case {
        int db;
        bool empty;
        const char* message;
    };
    // The messages are compared character by character, so they have to stay exactly as the
    // program writes them.
    const Case cases[] = {
        {2, true, "Cannot clone to empty database because OBJPREFIXis source and target databases are different"},
        {5, false, "\"Interbase\" type of the database required"},
    };
    for (const Case& c : cases) {
        try {
            mirrovan.CloneDatabase(1, 1, c.db, c.empty);
            // Records a failure without leaving the loop, so the other case is still tried.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EMirrovanError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.Code(), 0);
        }
    }
    // MARKER still exists and no backup line was logged, so both refusals came before any work on
    // the databases.
    EXPECT_EQ(TargetQuery("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='MARKER'"), "1");
    EXPECT_TRUE(LogLines("Backuping").empty());
}

}  // namespace
}  // namespace mirro
