// Scheduled runs against the live server: the task timer with its cron
// pattern, and a database event that starts a run through the event alerter.
// The schedules work only while the module's INI timer is enabled.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/DateTime.h"
#include "base/Format.h"
#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "db/IBEvents.h"
#include "host/DataModule.h"
#include "host/MirrovanTask.h"
#include "tests/host/ConfigDbFixture.h"
#include "tests/host/HostTestUtil.h"

namespace mirro {
namespace {

using namespace test;

class TaskScheduleTest : public testing::Test {
protected:
    void TearDown() override { ResetProgram(); }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TaskScheduleTest, TaskTimerRunsTheTaskWhenTheCronPatternMatches) {
    struct Row {
        const char* cron;
        bool runs;
    } rows[] = {{"* * * * * * * *", true}, {"* * * * * 1900 * *", false}};
    ConfigDatabase cfg;  // a run needs its configuration connection
    for (const Row& row : rows) {
        TempDir dir;
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() +
                        "[Mirrovan.Task.cron]\nReplType=4\nSchemaId=1\nScheduler.Cron=" + row.cron + "\n");
        TMirroDataModule module;
        module.IniTimer().SetEnabled(true);  // schedules are live
        module.LoadConfiguration(true, false);
        ASSERT_EQ(module.Tasks().size(), 1u);
        TMirrovanTask& task = *module.Tasks().front();
        ASSERT_TRUE(task.TaskTimer().Enabled()) << row.cron;
        auto* timer = dynamic_cast<TPassiveTimer*>(&task.TaskTimer());
        ASSERT_NE(timer, nullptr);
        timer->Fire();
        EXPECT_FALSE(task.IsRunning());
        EXPECT_EQ(Contains(ReadFile(dir.File("repl.log")), ")Executing: Task: \"cron\" Synchronization: SchemaId: 1"),
                  row.runs)
            << row.cron;
        EXPECT_TRUE(task.TaskTimer().Enabled());  // re-armed after the run
    }
}

// A tick that comes late (here: two seconds after the previous one) still
// finds a pattern that names only the second it passed over.
TEST_F(TaskScheduleTest, ALateTickFindsTheSecondItPassedOver) {
    ConfigDatabase cfg;
    auto wholeSecond = [] { return static_cast<long>(std::floor(Now() * 86400.0 + 1e-6)); };
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempDir dir;
        // The second after the next one, named alone.
        const long start = wholeSecond();
        const long due = start + 2;
        TDateParts date;
        TTimeParts time;
        DecodeDateTime(static_cast<TDateTime>(due) / 86400.0, date, time);
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() +
                        "[Mirrovan.Task.cron]\nReplType=4\nSchemaId=1\nScheduler.Cron=" +
                        Format("{} {} * * * * * {}", time.minute, time.hour, time.second) + "\n");
        TMirroDataModule module;
        module.IniTimer().SetEnabled(true);
        module.LoadConfiguration(true, false);
        TMirrovanTask& task = *module.Tasks().front();
        auto* timer = dynamic_cast<TPassiveTimer*>(&task.TaskTimer());
        ASSERT_NE(timer, nullptr);
        if (wholeSecond() >= due) continue;  // the set-up took that long: again
        timer->Fire();                       // before the due second
        while (wholeSecond() <= due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        timer->Fire();                          // the tick of the due second never came
        if (wholeSecond() > due + 5) continue;  // later than a late tick looks back: again
        EXPECT_TRUE(Contains(ReadFile(dir.File("repl.log")), ")Executing: Task: \"cron\" "))
            << ReadFile(dir.File("db.log"));
        return;
    }
    FAIL() << "the machine never let the test tick in time";
}

TEST_F(TaskScheduleTest, DisabledTaskOrModuleIsNotRunByItsSchedule) {
    struct Row {
        const char* common;
        const char* task;
    } rows[] = {{"", "Disabled=1\n"}, {"DisableAll=1\n", ""}};
    for (const Row& row : rows) {
        const std::string keys = std::string(row.common) + row.task;
        TempDir dir;
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + row.common + "[Mirrovan.Task.t]\n" + row.task +
                        "ReplType=4\nScheduler.Cron=* * * * * * * *\n");
        TMirroDataModule module;
        module.IniTimer().SetEnabled(true);
        module.LoadConfiguration(true, false);
        TMirrovanTask& task = *module.Tasks().front();
        EXPECT_FALSE(task.RunTask(false)) << keys;
        EXPECT_FALSE(Contains(ReadFile(dir.File("repl.log")), "Executing:")) << keys;
    }
}

TEST_F(TaskScheduleTest, DatabaseEventStartsARunOnTheMainThread) {
    ConfigDatabase cfg;
    TempDatabase source;
    cfg.AddDatabase(1, "SRC", source.Name());
    TempDir dir;
    UseIni(dir,
           "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() +
               "[Mirrovan.Task.ev]\nReplType=0\nSrcDBId=1\nScheduler.ReplOnEvent=1\nScheduler.Event=MIRRO_TEST_NOW\n");
    {
        TMirroDataModule module;
        module.IniTimer().SetEnabled(true);
        module.LoadConfiguration(true, false);
        ASSERT_EQ(module.Tasks().size(), 1u);
        TMirrovanTask& task = *module.Tasks().front();
        ASSERT_TRUE(task.SourceDatabase().Connected()) << ReadFile(dir.File("db.log"));
        ASSERT_TRUE(task.EventAlerter().Registered());
        EXPECT_EQ(task.SourceUses(), 1);
        EXPECT_FALSE(Contains(ReadFile(dir.File("repl.log")), "Executing:"));

        RunIsql(source.Name(),
                "SET TERM ^;\nEXECUTE BLOCK AS BEGIN POST_EVENT 'MIRRO_TEST_NOW'; END^\nSET TERM ;^\nCOMMIT;\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Contains(ReadFile(dir.File("repl.log")), "Executing:") && std::chrono::steady_clock::now() < deadline)
            CheckSynchronize(50);
        EXPECT_TRUE(Contains(ReadFile(dir.File("repl.log")),
                             ")Executing: Task: \"ev\" Replication: online: SchemaId: *, GroupId: *, DBId: 1/*\r\n"))
            << ReadFile(dir.File("db.log"));
        EXPECT_FALSE(task.IsRunning());
        EXPECT_TRUE(task.SourceDatabase().Connected());  // the run used the task's own connection
    }
    // The module's end closed the task's connection; the drop of the database succeeds.
}

TEST_F(TaskScheduleTest, IniChangeCheckConnectsReloadsAndDisconnects) {
    ConfigDatabase cfg;
    TempDir dir;
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() + "[Mirrovan.Task.a]\nReplType=4\n");
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    int changes = 0;
    module.OnTasksChanged = [&](TMirroDataModule&) { ++changes; };
    ASSERT_FALSE(module.IBCfgDB().Connected());

    module.IniTimerTimer();  // a database name and no connection: connect and load the tasks
    EXPECT_TRUE(module.IBCfgDB().Connected());
    ASSERT_EQ(module.Tasks().size(), 1u);
    EXPECT_EQ(module.Tasks().front()->TaskName, "a");
    EXPECT_TRUE(Contains(ReadFile(dir.File("db.log")), ")INI file change, connecting..\r\n"));

    module.IniTimerTimer();  // nothing changed
    EXPECT_EQ(module.Tasks().size(), 1u);
    EXPECT_EQ(changes, 1);

    ConfigIni().WriteString("Mirrovan.ConfigDatabase", "DatabaseName", "");
    module.IniTimerTimer();  // the name is gone: disconnect and drop the tasks
    EXPECT_FALSE(module.IBCfgDB().Connected());
    EXPECT_TRUE(module.Tasks().empty());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(Contains(ReadFile(dir.File("db.log")), ")INI file change, disconnecting..\r\n"));
    EXPECT_EQ(module.BusyCount(), 0);
    // The check wrote the changed INI object back.
    EXPECT_TRUE(Contains(ReadFile(dir.File("mirro.conf")), "DatabaseName=\n"));
}

}  // namespace
}  // namespace mirro
