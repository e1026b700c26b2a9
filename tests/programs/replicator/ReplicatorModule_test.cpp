// The replicator's data module in-process: the type words, the command-line
// overrides of the task, /UTC:, and errors while the module is created.
#include "programs/replicator/ReplicatorModule.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/IBDatabase.h"
#include "engine/Clocks.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "host/MirrovanTask.h"
#include "tests/host/ConfigDbFixture.h"
#include "tests/host/HostTestUtil.h"

namespace mirro {
namespace {

using namespace test;

// The match covers the entire word: "online" begins with "onl" and still gives -1, and "SYNC "
// fails because its trailing blank is not trimmed. The empty string gives -1 too, so -1 always
// means that no type word was recognised.
TEST(ReplTypeWords, WholeWordsWithoutRegardToCase) {
    struct Row {
        const char* word;
        int type;
    } rows[] = {{"ONL", 0},  {"onl", 0},     {"OFFS", 1}, {"offt", 2}, {"OnLt", 3},
                {"SYNC", 4}, {"online", -1}, {"ON", -1},  {"", -1},    {"SYNC ", -1}};
    for (const Row& row : rows) EXPECT_EQ(ReplTypeFromWord(row.word), row.type) << '"' << row.word << '"';
}

// Each test calls Use (or sets the arguments and opens an INI file itself) before it constructs
// TMirroDataModule2, because the constructor already reads the configuration, connects and fills
// the task. TearDown then resets the program state for the next test.
class ReplicatorModuleTest : public testing::Test {
protected:
    ConfigDatabase cfg;
    TempDir dir;
    void TearDown() override { ResetProgram(); }

    // The task section comes last in the text, so taskKeys lands inside [Mirrovan.Task.t]; the
    // arguments must hold /T:t to select that section. Empty taskKeys leave the task with its
    // defaults.
    void Use(const std::string& taskKeys, std::vector<std::string> args) {
        UseIni(dir, "[Mirrovan]\n" + LogFileLines(dir) + cfg.IniSection() + "[Mirrovan.Task.t]\n" + taskKeys,
               std::move(args));
    }
};

TEST_F(ReplicatorModuleTest, IniValuesWithoutOverrides) {
    Use("SchemaId=1,2\nReplOptions=9\nSendData=0\nOfflineDir=/pk%d\nNowAsUTC=1\nScheduler.ReplOnEvent=1\n",
        {"OFFT", "/T:t"});
    TMirroDataModule2 module;
    TMirrovanTask& task = module.Task();
    EXPECT_FALSE(module.MultiThreading);
    EXPECT_TRUE(module.IBCfgDB().Connected());
    EXPECT_EQ(task.ReplType, rtOfflineTarget);
    EXPECT_EQ(task.SchemaIds, (TIntegerOpenArray{1, 2}));
    EXPECT_EQ(task.ReplOptions, 9);
    EXPECT_FALSE(task.SendData);
    EXPECT_TRUE(task.ReceiveData);
    EXPECT_EQ(task.OfflineDir, "/pk2");  // formatted with the type of the command line
    EXPECT_TRUE(task.NowAsUTC);
    // The INI key reaches the task alone; in CommandLineOverridesTheTask, /UTC:1 switches on both
    // the task and the Mirrovan object.
    EXPECT_FALSE(module.Mirrovan().NowAsUTC);
    // Stays off although the INI sets Scheduler.ReplOnEvent=1.
    EXPECT_FALSE(task.ReplOnEvent);
}

TEST_F(ReplicatorModuleTest, CommandLineOverridesTheTask) {
    // Each INI value here differs from its switch, so a switch that was ignored would show. The
    // type word stands last and in mixed case, as its position among the switches does not matter.
    Use("SchemaId=1,2\nReplOptions=9\nOfflineDir=/pk%d\nNowAsUTC=0\nScheduler.MaxRunTime=5h\n",
        {"/T:t", "/S:3", "/G:4,5", "/C:6", "/B:7,8", "/A:0", "/RO:17", "/M:1h", "/K:/dir/%d", "/UTC:1", "syNC"});
    TMirroDataModule2 module;
    TMirrovanTask& task = module.Task();
    EXPECT_EQ(task.ReplType, rtSynchronization);
    // The switch replaces the INI list 1,2 and does not add to it.
    EXPECT_EQ(task.SchemaIds, (TIntegerOpenArray{3}));
    EXPECT_EQ(task.GroupIds, (TIntegerOpenArray{4, 5}));
    EXPECT_TRUE(task.SrcDBIds.empty());  // synchronization has no source list
    EXPECT_EQ(task.TgtDBIds, (TIntegerOpenArray{7, 8}));
    // /A:0 clears the three action flags together.
    EXPECT_FALSE(task.ReceiveData || task.SendData || task.ResendData);
    EXPECT_EQ(task.ReplOptions, 17);
    // Run times are fractions of a day, so 1h is 1/24 and replaces the 5h of the INI.
    EXPECT_DOUBLE_EQ(task.MaxRunTime, 1.0 / 24);
    EXPECT_EQ(task.OfflineDir, "/dir/%d");  // as written
    EXPECT_TRUE(task.NowAsUTC);
    EXPECT_TRUE(module.Mirrovan().NowAsUTC);
    // A replicator with NowAsUTC stamps in UTC.
    const TDateTime utc = task.Now();
    // 1/1440 of a day is one minute, the slack allowed between the two clock readings.
    EXPECT_LT(std::abs(utc - GetUTCNow()), 1.0 / 1440);
}

// /BS: overrides the task's BatchSize; a value that is not a positive integer
// keeps the INI value; /BS: and /B: (the target list) are told apart in either
// order.
TEST_F(ReplicatorModuleTest, BatchSizeSwitch) {
    struct Row {
        std::vector<std::string> args;
        int32_t batchSize;
        TIntegerOpenArray targets;
    } rows[] = {
        {{"onl", "/T:t"}, 40, {}},
        {{"onl", "/T:t", "/BS:7"}, 7, {}},
        {{"onl", "/T:t", "-bs:1"}, 1, {}},
        {{"onl", "/T:t", "/BS:0"}, 40, {}},
        {{"onl", "/T:t", "/BS:-5"}, 40, {}},
        {{"onl", "/T:t", "/BS:x"}, 40, {}},
        {{"onl", "/T:t", "/BS:"}, 40, {}},
        {{"onl", "/T:t", "/BS:12", "/B:3"}, 12, {3}},
        {{"onl", "/T:t", "/B:3,4", "/BS:12"}, 12, {3, 4}},
    };
    for (const Row& row : rows) {
        Use("BatchSize=40\n", row.args);
        TMirroDataModule2 module;
        std::string args;
        for (const std::string& a : row.args) args += a + " ";
        EXPECT_EQ(module.Task().BatchSize, row.batchSize) << args;
        EXPECT_EQ(module.Task().TgtDBIds, row.targets) << args;
        // TearDown runs once, after the last row, so each row resets the program itself before the
        // next Use.
        ResetProgram();
    }
}

// An explicit 0 counts as an override, unlike a missing switch, which would keep the INI's 1.
TEST_F(ReplicatorModuleTest, UtcZeroOverridesTheIni) {
    Use("NowAsUTC=1\n", {"onl", "/T:t", "/UTC:0"});
    TMirroDataModule2 module;
    EXPECT_FALSE(module.Task().NowAsUTC);
}

TEST_F(ReplicatorModuleTest, ActionBitsAndMissingSwitchesKeepIniValues) {
    // 5 is binary 101: the two set bits turn receiving and resending on, against ReceiveData=0 in
    // the INI, and the clear middle bit turns sending off. /M: without a value leaves MaxRunTime
    // at 0, as the INI has no key for it.
    Use("ReceiveData=0\n", {"OFFS", "/T:t", "/A:5", "/M:"});
    TMirroDataModule2 module;
    TMirrovanTask& task = module.Task();
    EXPECT_TRUE(task.ReceiveData);
    EXPECT_FALSE(task.SendData);
    EXPECT_TRUE(task.ResendData);
    EXPECT_EQ(task.MaxRunTime, 0);
}

TEST_F(ReplicatorModuleTest, BadIdListOnTheCommandLineOrInTheIniFailsTheModule) {
    // The first pair puts the bad list on the command line, the second in the INI.
    for (auto [keys, args] : {std::pair<std::string, std::vector<std::string>>{"", {"onl", "/T:t", "/B:1,x"}},
                              {"GroupId=2,y\n", {"onl", "/T:t"}}}) {
        Use(keys, args);
        try {
            // The exception must come from the constructor; reaching the next line means the bad
            // id was accepted.
            TMirroDataModule2 module;
            ADD_FAILURE() << "module created with a bad id list";
        } catch (const EMirrovanError& e) {
            EXPECT_EQ(e.Code(), 1);
        }
    }
}

TEST_F(ReplicatorModuleTest, ConnectionOverridesFromTheCommandLine) {
    // The INI names no database: /D: /U: /P: (scrambled) connect it, /F: names
    // the prefixed tables for the version check, the module and the task.
    ConfigDatabase prefixed("CFG_");
    const std::string file = dir.File("bare.conf");
    WriteFile(file, "[Mirrovan]\n" + LogFileLines(dir) + "[Mirrovan.ConfigDatabase]\nSQLDialect=1\n");
    // Use is bypassed here because it would write the connection section of the fixture's own
    // database into the INI.
    SetArgs({"onl", "/I:" + file, "/D:" + prefixed.Name(), "/U:" + Credentials().user,
             "/P:" + ScramblePassword(Credentials().password, true), "/Q:3", "/F:CFG_"});
    OpenIniFile(DefaultIniFileName, false);
    TMirroDataModule2 module;
    EXPECT_TRUE(module.IBCfgDB().Connected());
    // Comparing the name shows that the connection goes to the prefixed database and not to cfg.
    EXPECT_EQ(module.IBCfgDB().DatabaseName(), prefixed.Name());
    // The switch carries the scrambled form, while the connection parameters hold the plain
    // password again.
    EXPECT_EQ(module.IBCfgDB().Params().Value("password"), Credentials().password);
    EXPECT_EQ(module.Mirrovan().ConfigDatabasePrefix, "CFG_");
    EXPECT_EQ(module.Task().ConfigDatabasePrefix, "CFG_");
}

}  // namespace
}  // namespace mirro
