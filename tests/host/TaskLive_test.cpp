// Tasks against the live server: the configuration connection with its
// version check, id resolution from SCHEMADB rows, the admin-account fallback,
// and a run on a thread of its own with its own connections.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "engine/MirrovanError.h"
#include "engine/logging/FileLogger.h"
#include "host/DataModule.h"
#include "host/MirrovanTask.h"
#include "tests/host/ConfigDbFixture.h"
#include "tests/host/HostTestUtil.h"

namespace mirro {
namespace {

using namespace test;

class TaskLiveTest : public testing::Test {
protected:
    void TearDown() override { ResetProgram(); }
};

// Each row gets its own configuration database, folder and module, so neither a version record nor
// a log line can carry over from the row before.
TEST_F(TaskLiveTest, ConfigDatabaseVersionCheck) {
    struct Row {
        const char* version;  // nullptr: no version record
        const char* error;    // nullptr: connects
    } rows[] = {{"2.0.03", nullptr},
                {"2.0.01", nullptr},
                {nullptr, "Config database is not up to date. Upgrade it."},
                {"1.0", "Config database cannot be upgraded"}};
    for (const Row& row : rows) {
        ConfigDatabase cfg("", false);
        // The nullptr row skips the insert, which leaves the table without a _VERSION record; that
        // is a case of its own beside a version that is too old.
        if (row.version)
            cfg.Exec(
                Format("INSERT INTO {} (NAME, VAL) VALUES ('_VERSION', '{}')", cfg.Table("ENVIRONMENT"), row.version));
        TempDir dir;
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection());
        TMirroDataModule module;
        module.LoadConfiguration(false, false);
        if (!row.error) {
            module.OpenConfigDatabase();
            EXPECT_TRUE(module.IBCfgDB().Connected());
            EXPECT_NE(ReadFile(dir.File("db.log")).find(")Cfg connected\r\n"), std::string::npos);
            continue;
        }
        try {
            module.OpenConfigDatabase();
            // ADD_FAILURE records the failure and lets the code go on, so a missing exception
            // cannot pass unnoticed and the checks below still run.
            ADD_FAILURE() << "connected without a usable version";
        } catch (const EMirrovanError& e) {
            EXPECT_STREQ(e.what(), row.error);
            EXPECT_EQ(e.Code(), 1);
        }
        EXPECT_FALSE(module.IBCfgDB().Connected());
        // The check can be skipped (creation and upgrade of the database).
        module.SkipVersionCheck = 1;
        // Module and database are the same as in the refused attempt. Only the flag differs, so
        // connecting now shows that the version check alone had stopped it.
        module.OpenConfigDatabase();
        EXPECT_TRUE(module.IBCfgDB().Connected());
    }
}

TEST_F(TaskLiveTest, TargetTaskResolvesItsGroupFromSchemaRows) {
    ConfigDatabase cfg("CFG_");
    cfg.AddDatabase(1, "SRC", "localhost:/nowhere/src.fdb");
    cfg.AddDatabase(5, "TGT5", "localhost:/nowhere/tgt5.fdb");
    // The first three arguments are schema, group and database. Database 5 stands in three rows:
    // group 3 of schema 2, and groups 4 and 6 of schema 1. Database 1 is in schema 1 under group
    // 0.
    cfg.AddSchemaDb(1, 0, 1);
    cfg.AddSchemaDb(2, 3, 5, 1);
    cfg.AddSchemaDb(1, 4, 5, 1);
    cfg.AddSchemaDb(1, 6, 5, 2);
    TempDir dir;
    UseIni(dir, "[Mirrovan]\nObjPrefix=CFG_\n" + LogFileLines(dir) + cfg.IniSection() +
                    "[Mirrovan.Task.t]\nReplType=3\nSchemaId=1\nTgtDBId=5\n"
                    "[Mirrovan.Task.g]\nReplType=2\nSchemaId=1\nTgtDBId=5\nGroupId=6\n"
                    "[Mirrovan.Task.s]\nReplType=0\nSchemaId=1\n"
                    "[Mirrovan.Task.none]\nReplType=0\nSchemaId=1\nSrcDBId=5\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    module.OpenConfigDatabase();
    // The module takes ownership of the task. The written return type matters: without it the
    // lambda would return by value instead of referring to the module's task.
    auto load = [&](const char* name) -> TMirrovanTask& {
        TMirrovanTask& task = module.AddTask(std::make_unique<TMirrovanTask>(module), -1);
        task.LoadTaskSettings(name);
        return task;
    };
    TMirrovanTask& t = load("t");
    EXPECT_EQ(t.DBId, 5);
    EXPECT_EQ(t.DBSchemaId, 1);
    // The INI section gives no group. The row with group 3 belongs to schema 2 and drops out; of
    // groups 4 and 6 in schema 1, the task takes 4.
    EXPECT_EQ(t.DBGroupId, 4);
    EXPECT_EQ(t.GroupIds, (TIntegerOpenArray{4}));
    EXPECT_EQ(t.SourceName, "TGT5");

    TMirrovanTask& g = load("g");
    // Nothing in the section names a source: database 1 comes from the group 0 row of schema 1.
    // The written GroupId=6 wins over the 4 that task "t" was given.
    EXPECT_EQ(g.SourceDBId, 1);
    EXPECT_EQ(g.DBGroupId, 6);

    TMirrovanTask& s = load("s");
    // With only SchemaId=1 to go by, the group 0 row supplies database 1, which serves as both the
    // task's database and its source.
    EXPECT_EQ(s.DBId, 1);
    EXPECT_EQ(s.SourceDBId, 1);
    EXPECT_EQ(s.DBSchemaId, 1);
    EXPECT_EQ(s.SourceName, "SRC");

    TMirrovanTask& none = load("none");
    EXPECT_EQ(none.DBId, 5);
    // Database 5 is in schema 1 only under groups 4 and 6, not as its group 0 source. Loading does
    // not throw: the schema id ends as 0 although the INI says 1, and the log names the task.
    EXPECT_EQ(none.DBSchemaId, 0);
    EXPECT_NE(
        ReadFile(dir.File("db.log")).find("Database #5 is not contained in required schema/group for task \"none\""),
        std::string::npos);
}

// A file logger that notes the threads it writes on.
class ThreadNotingLogger : public TFileLogger {
public:
    // Static, because the module creates two of these loggers itself and the test needs one place
    // to look. The run's thread and the test's thread both touch the set, hence the mutex.
    static std::mutex mutex;
    static std::set<std::thread::id> threads;

protected:
    void WriteString(const std::string& text) override {
        {
            // The lock covers the insert only, so the file write below does not hold up the other
            // logger.
            std::lock_guard<std::mutex> guard(mutex);
            threads.insert(std::this_thread::get_id());
        }
        TFileLogger::WriteString(text);
    }
};
std::mutex ThreadNotingLogger::mutex;
std::set<std::thread::id> ThreadNotingLogger::threads;

class ThreadNotingModule : public TMirroDataModule {
public:
    void CreateLoggers(TMirrovan& replicator) override {
        // Both logs get the noting logger, so a line written to either one counts.
        replicator.DBLog = replicator.AdoptLogger(std::make_unique<ThreadNotingLogger>());
        replicator.ReplLog = replicator.AdoptLogger(std::make_unique<ThreadNotingLogger>());
    }
};

TEST_F(TaskLiveTest, MultiThreadedRunUsesItsOwnThreadAndConnections) {
    ConfigDatabase cfg;
    // Locals go in reverse order: the module, declared later, is destroyed before the two
    // databases it connects to.
    TempDatabase source;
    cfg.AddDatabase(1, "SRC", source.Name());
    TempDir dir;
    UseIni(dir, "[Mirrovan]\nMultiThreading=1\n" + LogFileLines(dir) + cfg.IniSection() +
                    "[Mirrovan.Task.mt]\nReplType=0\nSrcDBId=1\n");
    ThreadNotingModule module;
    module.LoadConfiguration(false, false);
    ASSERT_TRUE(module.MultiThreading);
    TMirrovanTask& task = module.AddTask(std::make_unique<TMirrovanTask>(module), -1);
    task.LoadTaskSettings("mt");
    ASSERT_EQ(task.DBId, 1);
    {
        // Lines logged while the settings were loaded may have come from this thread. Forgetting
        // them makes the check at the end speak of the run alone.
        std::lock_guard<std::mutex> guard(ThreadNotingLogger::mutex);
        ThreadNotingLogger::threads.clear();
    }

    ASSERT_TRUE(task.RunTask(true));
    // The end of the run is handed to this thread through CheckSynchronize, so the loop has to
    // keep calling it; merely sleeping would leave IsRunning true. The deadline turns a hang into
    // a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (task.IsRunning() && std::chrono::steady_clock::now() < deadline) CheckSynchronize(20);
    ASSERT_FALSE(task.IsRunning()) << "the run's end never reached the main thread";

    const std::string dbLog = ReadFile(dir.File("db.log"));
    const std::string replLog = ReadFile(dir.File("repl.log"));
    EXPECT_NE(dbLog.find(")Cfg connected\r\n"), std::string::npos) << dbLog;
    EXPECT_NE(dbLog.find("Connecting under admin account"), std::string::npos) << dbLog;
    EXPECT_NE(dbLog.find("Connecting \"SRC\""), std::string::npos) << dbLog;
    EXPECT_NE(replLog.find(")Executing: Task: \"mt\" Replication: online: SchemaId: *, GroupId: *, DBId: 1/*\r\n"),
              std::string::npos)
        << replLog;
    // The run wrote from another thread; the module's connections stayed closed.
    {
        std::lock_guard<std::mutex> guard(ThreadNotingLogger::mutex);
        EXPECT_EQ(ThreadNotingLogger::threads.count(std::this_thread::get_id()), 0u);
        // An empty set would also satisfy the count of 0 above, so this makes sure that the run
        // logged at all.
        EXPECT_FALSE(ThreadNotingLogger::threads.empty());
    }
    EXPECT_FALSE(module.IBCfgDB().Connected());
    EXPECT_FALSE(task.SourceDatabase().Connected());
    // The run's own configuration connection is not left behind on the task.
    EXPECT_EQ(task.ConfigDatabase(), nullptr);
}

TEST_F(TaskLiveTest, InlineRunOnTheCallingThreadUsesTheModuleConnection) {
    ConfigDatabase cfg;
    TempDatabase source;
    cfg.AddDatabase(1, "SRC", source.Name());
    TempDir dir;
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() + "[Mirrovan.Task.in]\nReplType=1\nSrcDBId=1\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& task = module.AddTask(std::make_unique<TMirrovanTask>(module), -1);
    task.LoadTaskSettings("in");
    ASSERT_TRUE(task.RunTask(true));
    // MultiThreading is not set, so RunTask returns only when the run is over and no waiting loop
    // is needed.
    EXPECT_FALSE(task.IsRunning());
    EXPECT_TRUE(module.IBCfgDB().Connected());  // opened by the run and kept
    EXPECT_EQ(task.ConfigDatabase(), nullptr);
    const std::string replLog = ReadFile(dir.File("repl.log"));
    EXPECT_NE(replLog.find(")Executing: Task: \"in\" Replication: offline-src: SchemaId: *, GroupId: *, DBId: 1/*\r\n"),
              std::string::npos)
        << replLog;
}

TEST_F(TaskLiveTest, MissingDatabaseRowFailsTheRunWithItsMessage) {
    ConfigDatabase cfg;
    TempDir dir;
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() + "[Mirrovan.Task.x]\nReplType=0\nSrcDBId=42\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& task = module.AddTask(std::make_unique<TMirrovanTask>(module), -1);
    task.LoadTaskSettings("x");
    // True does not mean success: the run was carried out, and its failure shows only in RunFailed
    // and the log. No database row was added, so id 42 cannot be found.
    ASSERT_TRUE(task.RunTask(true));
    EXPECT_TRUE(task.RunFailed);
    EXPECT_NE(ReadFile(dir.File("db.log")).find(")Cannot connect to replication database\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mirro
