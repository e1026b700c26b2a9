// "mirroinst CLONE" and "CLONEEMPTY" as a process run by an unprivileged
// user: the backup travels through the services connection, so no folder has
// to be shared with the server, and no backup file is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/programs/admin/InstallFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;

// A temporary folder for the tool (TMPDIR) that every user may write; the
// previous TMPDIR comes back at the end.
class SharedTmpDir {
public:
    SharedTmpDir() {
        chmod(dir_.Path().c_str(), 01777);
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) saved_ = old, hadOld_ = true;
        setenv("TMPDIR", dir_.Path().c_str(), 1);
    }
    ~SharedTmpDir() {
        if (hadOld_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // Names of what the folder holds.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    test::TempDir dir_;
    std::string saved_;
    bool hadOld_ = false;
};

class MirroinstClone : public testing::Test {
protected:
    void SetUp() override {
        fx.AddTable(1, "ITEMS", "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))",
                    {{"ID", 1}, {"A", 2}});
        for (int id = 1; id <= 3; ++id) Exec(*fx.Source(), Format("INSERT INTO ITEMS VALUES ({}, 'v{}')", id, id));
        Exec(*fx.Target(), "CREATE TABLE MARKER (ID INTEGER)");
        const test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::string TargetTables() {
        return Query(*fx.Target(),
                     "SELECT LIST(N, ',') FROM (SELECT TRIM(RDB$RELATION_NAME) AS N FROM "
                     "RDB$RELATIONS WHERE RDB$SYSTEM_FLAG=0 ORDER BY 1)");
    }

    test::InstallFixture fx;
    SharedTmpDir tmp;
};

TEST_F(MirroinstClone, CloneByAnUnprivilegedUserCopiesTheSourceWithoutItsReplicationObjects) {
    const test::RunResult r = fx.InstUnprivileged({"CLONE", "/S:1", "/G:1", "/B:2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Cloning database DBId:1 for SchemaId:1,GroupId:1,DBId:2"), std::string::npos) << r.output;
    EXPECT_EQ(Rows(*fx.Target(), "SELECT ID, A FROM ITEMS ORDER BY ID"),
              (std::vector<std::string>{"1|v1", "2|v2", "3|v3"}));
    // The target was replaced (MARKER is gone) and carries no replication
    // objects of the source.
    EXPECT_EQ(TargetTables(), "ITEMS");
    EXPECT_EQ(Query(*fx.Target(), "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING WITH 'TG_'"), "0");
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
    // The source is unchanged.
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM ITEMS"), "3");
}

// The restore's verbose output comes through the same connection as the
// backup it reads.
TEST_F(MirroinstClone, VerboseCloneLogsTheRestoresOutput) {
    fx.WriteIni("Log.Verbose=1\n");
    const test::RunResult r = fx.InstUnprivileged({"CLONE", "/S:1", "/G:1", "/B:2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("gbak:"), std::string::npos) << r.output;
    EXPECT_EQ(Query(*fx.Target(), "SELECT COUNT(*) FROM ITEMS"), "3");
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
}

// A target that another connection uses cannot be replaced: the clone fails
// with the server's reason, the target stays as it was and no file is left.
TEST_F(MirroinstClone, ATargetInUseIsLeftAsItWas) {
    auto holder = fx.Target();
    Exec(*holder, "INSERT INTO MARKER VALUES (7)");
    const test::RunResult r = fx.InstUnprivileged({"CLONE", "/S:1", "/G:1", "/B:2"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("could not drop database"), std::string::npos) << r.output;
    EXPECT_EQ(Query(*holder, "SELECT ID FROM MARKER"), "7");
    holder.reset();
    EXPECT_EQ(TargetTables(), "ITEMS,MARKER") << r.output;
    EXPECT_EQ(Query(*fx.Target(), "SELECT COUNT(*) FROM ITEMS"), "0");
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
}

TEST_F(MirroinstClone, EmptyCloneByAnUnprivilegedUserKeepsTheStructureOnly) {
    const test::RunResult r = fx.InstUnprivileged({"CLONEEMPTY", "/S:1", "/G:1", "/B:2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(TargetTables(), "ITEMS");
    EXPECT_EQ(Query(*fx.Target(), "SELECT COUNT(*) FROM ITEMS"), "0");
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirro
