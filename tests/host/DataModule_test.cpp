// The data module without a database: configuration of replicators from the
// INI file and the command line, the configuration connection's settings, the
// task list order, and the busy count.
#include "host/DataModule.h"

#include <gtest/gtest.h>

#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/Scramble.h"
#include "engine/logging/FileLogger.h"
#include "host/MirrovanTask.h"
#include "tests/host/HostTestUtil.h"

namespace mirro {
namespace {

using namespace test;

class DataModuleTest : public testing::Test {
protected:
    // The open INI file and the program arguments are process-wide, so they are cleared after each
    // test; otherwise the next test would start with this one's file and switches.
    void TearDown() override { ResetProgram(); }
};

TEST_F(DataModuleTest, ConfigConnectionWithoutIniFile) {
    ResetProgram();
    TMirroDataModule module;
    TIBDatabase db;
    // The handler is called directly on a fresh connection object, so the settings it fills in can
    // be read without connecting to a server. With no INI file it still sets the dialect to 3 and
    // the character set to NONE.
    module.IBCfgDBBeforeConnect(db, module.Mirrovan());
    EXPECT_EQ(db.DatabaseName(), "");
    EXPECT_EQ(db.SQLDialect(), 3);
    EXPECT_EQ(db.Params().Value("lc_ctype"), "NONE");
    EXPECT_EQ(db.Params().Value("user_name"), "");
    EXPECT_EQ(db.Params().Value("password"), "");
}

TEST_F(DataModuleTest, ConfigConnectionFromIniWithVariablesAndScrambledPassword) {
    TempDir dir;
    // The variables are defined in a section that stands after the one using them, so their order
    // in the file does not matter: with NAME=cfg, "server:/data/$(NAME).fdb" becomes
    // "server:/data/cfg.fdb". The password is stored scrambled and must reach the connection in
    // plain form.
    UseIni(dir, "[Mirrovan.ConfigDatabase]\nDatabaseName=server:/data/$(NAME).fdb\nUser=$(WHO)\nPassword=" +
                    ScramblePassword("se$cret", true) +
                    "\nCharSet=UTF8\nSQLDialect=1\n"
                    "[Mirrovan.Environment]\nNAME=cfg\nWHO=REPL\n");
    TMirroDataModule module;
    // This has to come before the handler is called, because it fills the Environment from which
    // $(NAME) and $(WHO) are resolved.
    module.LoadConfiguration(false, false);
    TIBDatabase db;
    module.IBCfgDBBeforeConnect(db, module.Mirrovan());
    EXPECT_EQ(db.DatabaseName(), "server:/data/cfg.fdb");
    EXPECT_EQ(db.Params().Value("user_name"), "REPL");
    EXPECT_EQ(db.Params().Value("password"), "se$cret");
    EXPECT_EQ(db.Params().Value("lc_ctype"), "UTF8");
    EXPECT_EQ(db.SQLDialect(), 1);
}

TEST_F(DataModuleTest, EnvironmentSwitchesReplaceIniValues) {
    TempDir dir;
    // "/E:X" has no "=" and "/E:=v" has no name, so both are skipped. "/E:A=1=2" is split at its
    // first "=", which gives A the value "1=2" in place of "ini".
    UseIni(dir, "[Mirrovan.Environment]\nA=ini\nB=keep\n", {"/E:X", "/E:=v", "/E:A=1=2", "/E:C=new"});
    TMirroDataModule module;
    module.LoadConfiguration(false, false);
    const TStringList& env = module.Mirrovan().Environment;
    EXPECT_EQ(env.Values("A"), "1=2");
    EXPECT_EQ(env.Values("B"), "keep");
    EXPECT_EQ(env.Values("C"), "new");
    EXPECT_EQ(env.IndexOfName("X"), -1);
    // A and B come from the file and C from the command line; A was replaced, not added a second
    // time.
    EXPECT_EQ(env.Count(), 3);
}

TEST_F(DataModuleTest, TaskLogKeysFallBackToTheCommonSection) {
    TempDir dir;
    // NowAsUTC and ReplLog.FileName stand in both sections and the task's own value wins.
    // Log.Name, DBLog.ErrSQLCmds and DBLog.FileName stand only in the common one, so the task
    // takes them from there.
    UseIni(dir, "[Mirrovan]\nLog.Name=common\nNowAsUTC=1\nDBLog.ErrSQLCmds=1\n" + LogFileLines(dir) +
                    "[Mirrovan.ConfigDatabase]\n[Mirrovan.Task.a]\nNowAsUTC=0\nReplLog.FileName=" +
                    dir.File("a-repl.log") + "\n");
    TMirroDataModule module;
    module.LoadConfiguration(true, false);
    ASSERT_EQ(module.Tasks().size(), 1u);
    TMirrovanTask& task = *module.Tasks().front();
    EXPECT_EQ(task.LogName, "common");
    EXPECT_FALSE(task.NowAsUTC);
    EXPECT_TRUE(module.Mirrovan().NowAsUTC);
    EXPECT_TRUE(task.LogErrSQLCmds);
    // The cast gives null for any other kind of logger, so the ASSERT below ends the test before
    // either pointer is used.
    auto* repl = dynamic_cast<TFileLogger*>(task.ReplLog);
    auto* db = dynamic_cast<TFileLogger*>(task.DBLog);
    ASSERT_TRUE(repl && db);
    EXPECT_EQ(repl->LogFile(), dir.File("a-repl.log"));
    EXPECT_EQ(db->LogFile(), dir.File("db.log"));
    EXPECT_TRUE(repl->LogFlags.Has(lfInsertName));
    EXPECT_TRUE(db->LogFlags.Has(lfStamp));
    EXPECT_TRUE(db->LogFlags.Has(lfAutoCR));
    EXPECT_EQ(db->MaxLineLength, 0);

    // The task's lines carry the name; the module's own too.
    task.LogRepl(0, "hello");
    // The search text starts at the ")" in front of the name, so it does not depend on what the
    // line holds before that.
    EXPECT_NE(ReadFile(dir.File("a-repl.log")).find(")common-hello\r\n"), std::string::npos);
}

TEST_F(DataModuleTest, ObjPrefixFallsBackToTheCommonSection) {
    // The rows cover the common value alone, the configuration database's own value winning over
    // it, and neither being set, which gives an empty prefix.
    struct Row {
        const char* ini;
        const char* prefix;
    } rows[] = {{"[Mirrovan]\nObjPrefix=C_\n", "C_"},
                {"[Mirrovan]\nObjPrefix=C_\n[Mirrovan.ConfigDatabase]\nObjPrefix=D_\n", "D_"},
                {"", ""}};
    for (const Row& row : rows) {
        TempDir dir;
        UseIni(dir, row.ini);
        TMirroDataModule module;
        module.LoadConfiguration(false, false);
        EXPECT_EQ(module.Mirrovan().ConfigDatabasePrefix, row.prefix) << row.ini;
    }
}

TEST_F(DataModuleTest, TasksAreOrderedByIndexKeepingFileOrder) {
    TempDir dir;
    // "Mirrovan.TaskX" lacks the dot after "Task", so it is no task section and its name must not
    // turn up in the list. The tasks first and second share index 5 and must keep their file order
    // behind third with index 1.
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) +
                    "[Mirrovan.Task.first]\nIndex=5\n[Mirrovan.Task.second]\nIndex=5\n"
                    "[Mirrovan.Task.third]\nIndex=1\n[Mirrovan.TaskX]\n[Mirrovan.Task.fourth]\nIndex=9\n");
    TMirroDataModule module;
    int changed = 0;
    // The callback counts the notifications: loading four tasks must raise one for the whole list,
    // not one for each task.
    module.OnTasksChanged = [&](TMirroDataModule&) { ++changed; };
    module.LoadConfiguration(true, false);
    std::vector<std::string> names;
    for (const auto& task : module.Tasks()) names.push_back(task->TaskName);
    EXPECT_EQ(names, (std::vector<std::string>{"third", "first", "second", "fourth"}));
    EXPECT_EQ(changed, 1);
    // Without a configuration database the connect error was logged and the
    // tasks were loaded nevertheless.
    EXPECT_NE(ReadFile(dir.File("db.log")).find("Database name is empty"), std::string::npos);
}

// A task section whose settings cannot be loaded leaves that task out; the
// tasks before and after it are loaded.
TEST_F(DataModuleTest, ATaskWithBadSettingsIsLeftOutAndTheOthersLoad) {
    TempDir dir;
    // The piece "x" is no integer, so loading the settings of this task throws. The error must end
    // there and be logged with the task's name, without stopping the load of the list.
    UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) +
                    "[Mirrovan.Task.before]\n[Mirrovan.Task.bad]\nSchemaId=1,x\n[Mirrovan.Task.after]\n");
    TMirroDataModule module;
    module.LoadConfiguration(true, false);
    std::vector<std::string> names;
    for (const auto& task : module.Tasks()) names.push_back(task->TaskName);
    EXPECT_EQ(names, (std::vector<std::string>{"before", "after"}));
    EXPECT_NE(ReadFile(dir.File("db.log")).find(")Task \"bad\" is left out: "), std::string::npos)
        << ReadFile(dir.File("db.log"));
}

TEST_F(DataModuleTest, BusyCountNeverGoesBelowZero) {
    TMirroDataModule module;
    // An EndBusy without a BeginBusy leaves the count at 0. If it went to -1, the two BeginBusy
    // calls and one EndBusy below would end at 0 instead of 1, and a busy module would look idle.
    module.EndBusy();
    EXPECT_EQ(module.BusyCount(), 0);
    module.BeginBusy();
    module.BeginBusy();
    module.EndBusy();
    EXPECT_EQ(module.BusyCount(), 1);
    module.EndBusy();
}

TEST_F(DataModuleTest, IniTimerStaysOffAndChecksNothingWhileBusy) {
    TMirroDataModule module;
    // No configuration has been loaded, so this is the state in which the constructor leaves the
    // timer: off, but with its interval already set.
    EXPECT_FALSE(module.IniTimer().Enabled());
    EXPECT_EQ(module.IniTimer().Interval(), 10000u);
    module.BeginBusy();
    // The handler is called by hand because a timer that is off does not fire. The count of 1
    // afterwards shows that it leaves the caller's BeginBusy in place.
    module.IniTimerTimer();  // skipped: busy
    EXPECT_EQ(module.BusyCount(), 1);
    module.EndBusy();
}

}  // namespace
}  // namespace mirro
