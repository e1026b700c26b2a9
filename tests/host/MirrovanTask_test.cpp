// Tasks without a database: settings and their fallbacks, id resolution that
// needs no configuration rows, the run line, refusals, the invalid type and the
// stop conditions.
#include "host/MirrovanTask.h"

#include <gtest/gtest.h>

#include "engine/MirrovanError.h"
#include "host/DataModule.h"
#include "tests/host/HostTestUtil.h"

namespace mirro {
namespace {

using namespace test;

class MirrovanTaskTest : public testing::Test {
protected:
    void TearDown() override { ResetProgram(); }

    // A module with the INI text and one task loaded from section name.
    TMirrovanTask& Load(TMirroDataModule& module, const std::string& name) {
        // The module takes ownership of the task, so the reference is good only as long as the
        // module lives. The tests open the INI file and call LoadConfiguration before they come
        // here, since the settings are read from that file.
        TMirrovanTask& task = module.AddTask(std::make_unique<TMirrovanTask>(module), -1);
        task.LoadTaskSettings(name);
        return task;
    }
};

TEST(FormatOfflineDir, OnlyPercentDAndDoublePercentAreReplaced) {
    // The text is scanned from left to right, and "%%" is used up as one "%" before the next
    // character is looked at: "/p%%d" gives "/p%d", not "/p%0". Other percent signs, also one at
    // the very end, stay as written, so a folder name can never act as a printf format.
    struct Row {
        const char* text;
        int type;
        const char* expected;
    } rows[] = {{"/data/off%d", 2, "/data/off2"},
                {"/a/%s/%x%", 1, "/a/%s/%x%"},
                {"/p%%d", 0, "/p%d"},
                {"%d%d", 4, "44"},
                {"", 3, ""},
                {"%", 1, "%"}};
    for (const Row& row : rows) EXPECT_EQ(FormatOfflineDir(row.text, row.type), row.expected) << row.text;
}

TEST_F(MirrovanTaskTest, KeysWithAndWithoutFallback) {
    TempDir dir;
    // Task t leaves the interval, folder, maximum run time and cron line to the common section.
    // ReplOptions and Disabled stand there too, to show that these two are not inherited.
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) +
                    "Scheduler.Interval=1h30\nOfflineDir=/data/off%d\nScheduler.MaxRunTime=2m30\nReplOptions=5\n"
                    "Scheduler.Cron=0 12 * * *\nDisabled=1\n"
                    "[Mirrovan.Task.t]\nReplType=2\nSendData=0\nScheduler.Event=\nScheduler.ReplOnEvent=1\n"
                    "[Mirrovan.Task.u]\nScheduler.Interval=90\nScheduler.ReplOnEvent=1\nIndex=3\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& t = Load(module, "t");
    EXPECT_EQ(t.ReplType, rtOfflineTarget);
    // The "%d" of the common OfflineDir is filled with the task's own ReplType, so one line serves
    // several tasks: 2 gives "off2" here, and task u without a ReplType gets "off0".
    EXPECT_EQ(t.OfflineDir, "/data/off2");
    // Times are kept in days. In "1h30" the number without a letter counts as seconds, so the
    // value is one hour and 30 seconds, not one and a half hours.
    EXPECT_DOUBLE_EQ(t.SchedulerInterval, 1.0 / 24 + 30.0 / 86400);
    EXPECT_DOUBLE_EQ(t.MaxRunTime, 150.0 / 86400);
    EXPECT_EQ(t.ReplOptions, 0);  // read from the task section only
    EXPECT_FALSE(t.Disabled);     // read from the task section only
    EXPECT_FALSE(t.SendData);
    EXPECT_TRUE(t.ReceiveData);
    EXPECT_TRUE(t.ResendData);
    // An empty "Scheduler.Event=" is a value of its own and does not bring in the default name.
    // Without an event name ReplOnEvent is turned off although the file sets it to 1; task u has
    // no such key, gets kDefaultTaskEvent and keeps the option.
    EXPECT_EQ(t.EventName, "");
    EXPECT_FALSE(t.ReplOnEvent);  // no event name
    EXPECT_FALSE(t.Schedule().IsEmpty());
    EXPECT_EQ(t.Schedule().FieldToText(cfHours), "12");

    // The blanks around the name are trimmed before it is joined to the section prefix, otherwise
    // no section would match and the settings below would be missing.
    TMirrovanTask& u = Load(module, " u ");
    EXPECT_EQ(u.SectionName(), "Mirrovan.Task.u");
    EXPECT_EQ(u.Index, 3);
    EXPECT_DOUBLE_EQ(u.SchedulerInterval, 90.0 / 86400);
    EXPECT_EQ(u.EventName, kDefaultTaskEvent);
    EXPECT_TRUE(u.ReplOnEvent);
    EXPECT_EQ(u.OfflineDir, "/data/off0");
}

// "BatchSize": the task's own positive value, else the common section's, else
// the default; a value that is not a positive integer counts as missing.
TEST_F(MirrovanTaskTest, BatchSizeFallsBackPastValuesThatAreNoPositiveInteger) {
    struct Row {
        const char* common;
        const char* task;
        int32_t expected;
    } rows[] = {
        {"", "", TMirrovan::kDefaultBatchSize},
        {"", "BatchSize=20\n", 20},
        {"BatchSize=50\n", "", 50},
        {"BatchSize=50\n", "BatchSize=1\n", 1},
        {"BatchSize=50\n", "BatchSize=0\n", 50},
        {"BatchSize=50\n", "BatchSize=-3\n", 50},
        {"BatchSize=50\n", "BatchSize=many\n", 50},
        {"BatchSize=0\n", "", TMirrovan::kDefaultBatchSize},
        {"BatchSize=x\n", "BatchSize=-1\n", TMirrovan::kDefaultBatchSize},
        {"", "BatchSize=0x10\n", 16},
        {"", "batchsize=7\n", TMirrovan::kDefaultBatchSize},  // keys are matched with case
    };
    for (const Row& row : rows) {
        TempDir dir;
        // The order of the pieces decides where a key belongs: row.common stands before the task's
        // header and so falls into the common section, row.task stands after it.
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + row.common + "[Mirrovan.Task.t]\n" + row.task);
        TMirroDataModule module;
        module.LoadConfiguration(false, false);
        EXPECT_EQ(Load(module, "t").BatchSize, row.expected) << row.common << "|" << row.task;
    }
}

TEST_F(MirrovanTaskTest, IdListWithAPieceThatIsNoIntegerIsAnError) {
    // All four id lists must refuse the same text, so that none of them quietly drops the bad
    // piece and runs with a different selection.
    for (const char* key : {"SchemaId", "GroupId", "SrcDBId", "TgtDBId"}) {
        TempDir dir;
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\n" + key + "=1,x\n");
        TMirroDataModule module;
        module.LoadConfiguration(false, false);
        // The task is added outside the try, so only an error from LoadTaskSettings can count as
        // the expected one.
        TMirrovanTask& task = module.AddTask(std::make_unique<TMirrovanTask>(module), -1);
        try {
            task.LoadTaskSettings("t");
            ADD_FAILURE() << key << " accepted 1,x";
        } catch (const EMirrovanError& e) {
            EXPECT_EQ(e.Code(), 1) << key;
        }
    }
}

TEST_F(MirrovanTaskTest, IdsAndRunLineWithoutConfigurationRows) {
    struct Row {
        const char* keys;
        const char* line;
        // The id comes from the side the task works on: the first source id for type 1 (7 of
        // "7,8") and the first target id for types 2 and 3 (5 of "5,6"). In the rows of types 0
        // and 4 it stays 0.
        int dbId;
    } rows[] = {
        {"ReplType=1\nSrcDBId=7,8\nTgtDBId=3,4\n",
         "Executing: Task: \"t\" Replication: offline-src: SchemaId: *, GroupId: *, DBId: 7/3,4", 7},
        {"ReplType=0\nSchemaId=1\nTgtDBId=5\n",
         "Executing: Task: \"t\" Replication: online: SchemaId: 1, GroupId: *, DBId: */5", 0},
        {"ReplType=2\nTgtDBId=5,6\nGroupId=2,3\n",
         "Executing: Task: \"t\" Replication: offline-tgt: SchemaId: *, GroupId: 2,3, DBId: */5", 5},
        {"ReplType=3\nTgtDBId=9\n",
         "Executing: Task: \"t\" Replication: online-tgt: SchemaId: *, GroupId: *, DBId: */9", 9},
        {"ReplType=4\nSchemaId=2\nSrcDBId=1\n",
         "Executing: Task: \"t\" Synchronization: SchemaId: 2, GroupId: *, DBId: */*", 0},
    };
    for (const Row& row : rows) {
        TempDir dir;
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\n" + row.keys);
        TMirroDataModule module;
        module.LoadConfiguration(false, false);
        TMirrovanTask& task = Load(module, "t");
        EXPECT_EQ(task.RunLine(), row.line);
        EXPECT_EQ(task.DBId, row.dbId) << row.keys;
    }
}

TEST_F(MirrovanTaskTest, SchemaWithoutResolvableDatabaseIsTheTasksSchema) {
    TempDir dir;
    // Neither SrcDBId nor TgtDBId is given, so there is no database from which a schema could be
    // found. The first id of the task's own list is taken instead, 4 of "4,5", and likewise group
    // 2.
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\nSchemaId=4,5\nGroupId=2\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& task = Load(module, "t");
    EXPECT_EQ(task.DBSchemaId, 4);
    EXPECT_EQ(task.DBGroupId, 2);
}

TEST_F(MirrovanTaskTest, UnnamedTaskRunLine) {
    TempDir dir;
    // The section name is the bare prefix with nothing after its last dot. Such a task can still
    // be loaded, and its run line leaves out the part with the task name.
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.]\nSchemaId=1\nTgtDBId=5\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    EXPECT_EQ(Load(module, "").RunLine(), "Executing: Replication: online: SchemaId: 1, GroupId: *, DBId: */5");
}

TEST_F(MirrovanTaskTest, RefusalsOfUnforcedRuns) {
    TempDir dir;
    // The invalid type works as a probe: a run that got past the refusals would log a message
    // about it, so the missing message at the end shows that none of the three calls started one.
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\nReplType=9\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& task = Load(module, "t");
    EXPECT_FALSE(task.RunTask(false));  // the INI timer is off
    module.BeginBusy();
    EXPECT_FALSE(task.RunTask(true));  // the module is busy
    module.EndBusy();
    // A waiting reload refuses even a forced run. The busy count is back at 0 by now, so this flag
    // is the only reason left.
    module.ReloadPending = true;
    EXPECT_FALSE(task.RunTask(true));
    module.ReloadPending = false;
    EXPECT_EQ(ReadFile(dir.File("db.log")).find("No valid replication type"), std::string::npos);
}

TEST_F(MirrovanTaskTest, InvalidTypeEndsTheRunWithItsMessage) {
    TempDir dir;
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\nReplType=5\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& task = Load(module, "t");
    // The result true says that the run was begun, not that it succeeded; the failure is found in
    // RunFailed, and LastRun stays 0.
    EXPECT_TRUE(task.RunTask(true));
    EXPECT_FALSE(task.IsRunning());
    EXPECT_TRUE(task.RunFailed);
    EXPECT_EQ(task.LastRun, 0);
    EXPECT_NE(ReadFile(dir.File("db.log")).find(")No valid replication type specified\r\n"), std::string::npos);
    // The type is checked before the run line is written, so the replication log must not announce
    // a run that never took place.
    EXPECT_EQ(ReadFile(dir.File("repl.log")).find("Executing:"), std::string::npos);
}

TEST_F(MirrovanTaskTest, LockFileAndMaximumRunTimeStopTheTask) {
    TempDir dir;
    const std::string lock = dir.File("stop.lock");
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\nScheduler.FileLock=" + lock +
                    "\nScheduler.MaxRunTime=1h\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    TMirrovanTask& task = Load(module, "t");
    // The maximum run time is measured from RunStarted. No run is started here, so the test sets
    // the start itself.
    task.RunStarted = task.Now();
    EXPECT_FALSE(task.StopRequested());

    // The file is empty: its existence alone is what stops the task.
    WriteFile(lock, "");
    EXPECT_TRUE(task.StopRequested());
    EXPECT_FALSE(task.RunTask(true));  // refused before it starts
    EXPECT_NE(ReadFile(dir.File("db.log")).find(")File lock \"" + lock + "\" acquired\r\n"), std::string::npos);
    // The lock has to go before the next check, or it would hide whether the run time stops the
    // task by itself.
    std::filesystem::remove(lock);

    // Two hours back, as times are in days, and so beyond the maximum of one hour.
    task.RunStarted = task.Now() - 2.0 / 24;
    EXPECT_TRUE(task.StopRequested());
    EXPECT_NE(ReadFile(dir.File("db.log")).find(")Max.runtime elapsed\r\n"), std::string::npos);

    // A fresh start time rules out the run time as the reason, which leaves the Stopping flag
    // alone.
    task.RunStarted = task.Now();
    task.Stopping = true;
    EXPECT_TRUE(task.StopRequested());
}

TEST_F(MirrovanTaskTest, TimerArmsOnlyForAUsableSchedule) {
    // Type 4 arms its timer here without any connected database, so most rows use it to test the
    // schedule alone. The type 0 row has the same cron line as the first and differs only in the
    // type. In the last row there is no schedule at all.
    struct Row {
        const char* keys;
        bool armed;
    } rows[] = {{"ReplType=4\nScheduler.Cron=* * * * *\n", true},
                {"ReplType=4\nScheduler.Cron=0 12 _ * mon * _ 0\n", true},  // weekdays only
                {"ReplType=4\nScheduler.Cron=0 _ * * *\n", false},          // no hour matches
                {"ReplType=4\nScheduler.Cron=* * * * *\nDisabled=1\n", false},
                {"ReplType=0\nScheduler.Cron=* * * * *\n", false},  // source not connected
                {"ReplType=4\n", false}};
    for (const Row& row : rows) {
        TempDir dir;
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.Task.t]\n" + row.keys);
        TMirroDataModule module;
        module.LoadConfiguration(false, false);
        EXPECT_EQ(Load(module, "t").TaskTimer().Enabled(), row.armed) << row.keys;
    }
}

}  // namespace
}  // namespace mirro
