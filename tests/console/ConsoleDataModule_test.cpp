// The console data module: which logs echo (/V:), the /LO: file and flags of
// the module's own replicator, the switch readers, and the shared logger lock.
#include "console/ConsoleDataModule.h"

#include <gtest/gtest.h>

#include "console/FileLogger2.h"
#include "engine/Mirrovan.h"
#include "host/ConfigIni.h"
#include "host/Switches.h"
#include "tests/host/TempDir.h"

namespace mirro {
namespace {

using test::ReadFile;
using test::TempDir;

// These cases put switches in place with SetArgs and then either build a module, load its
// configuration and inspect its two loggers, or call the static switch readers directly. SetArgs
// supplies a program name in front, as a real argument list has one. The switches belong to the
// whole process, so they must be set before LoadConfiguration. The replicator's loggers are
// reached through Mirrovan(), and their effect is judged by captured standard output and by the
// log file.
void SetArgs(std::vector<std::string> args) {
    std::vector<const char*> argv{"prog"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    SetProgramArguments(static_cast<int>(argv.size()), argv.data());
}

class ConsoleDataModuleTest : public testing::Test {
protected:
    void SetUp() override { CloseConfigIni(); }  // an empty INI object without a file
    // Leaves only the program name behind, so that a later test does not inherit the switches of
    // this one.
    void TearDown() override { SetArgs({}); }
};

TEST_F(ConsoleDataModuleTest, VerboseBitsChooseTheEchoedLogs) {
    // The /V: number works as a bit mask: 1 echoes the replication log, 2 the database log and 0
    // neither. Without the switch, or with a value that is no number such as x, both are echoed.
    struct Row {
        const char* verbose;  // nullptr: no /V:
        bool echoDB, echoRepl;
    } rows[] = {{nullptr, true, true},
                {"/V:0", false, false},
                {"/V:1", false, true},
                {"/V:2", true, false},
                {"/V:x", true, true}};
    for (const Row& row : rows) {
        TempDir dir;
        const std::string log = dir.File("both.log");
        // Both loggers write to this one file, so it must hold both texts in every row, whatever
        // /V: does to the echo.
        std::vector<std::string> args{"/LO:" + log};
        if (row.verbose) args.push_back(row.verbose);
        SetArgs(args);
        TMirroDataModuleC module;
        module.LoadConfiguration(false, false);
        // Capturing starts after the configuration is loaded, so only output from the two log
        // calls is compared.
        testing::internal::CaptureStdout();
        module.Mirrovan().LogDB(0, "to dblog");
        module.Mirrovan().LogRepl(0, "to repllog");
        const std::string printed = testing::internal::GetCapturedStdout();
        const char* label = row.verbose ? row.verbose : "(none)";
        EXPECT_EQ(printed.find(")to dblog\r\n") != std::string::npos, row.echoDB) << label << ": " << printed;
        EXPECT_EQ(printed.find(")to repllog\r\n") != std::string::npos, row.echoRepl) << label << ": " << printed;
        const std::string written = ReadFile(log);
        EXPECT_NE(written.find(")to dblog\r\n"), std::string::npos) << label;
        EXPECT_NE(written.find(")to repllog\r\n"), std::string::npos) << label;
    }
}

TEST_F(ConsoleDataModuleTest, LoggersShareTheModuleLock) {
    SetArgs({"/V:0"});
    TMirroDataModuleC module;
    module.LoadConfiguration(false, false);
    ASSERT_NE(module.Mirrovan().DBLog, nullptr);
    EXPECT_EQ(module.Mirrovan().DBLog->SharedLock(), &module.SharedLogLock());
    EXPECT_EQ(module.Mirrovan().ReplLog->SharedLock(), &module.SharedLogLock());
    // Two distinct loggers are required here; otherwise the equal lock addresses above would prove
    // nothing.
    EXPECT_NE(module.Mirrovan().DBLog, module.Mirrovan().ReplLog);
}

TEST_F(ConsoleDataModuleTest, LogOptionNumberSetsErrorFlagsAndNameLeavesThem) {
    // A numeric /LO: value serves twice: as a bit mask (3 = 1 + 2 sets both flags, 1 only the
    // commands flag) and, unchanged, as the file name.
    struct Row {
        const char* arg;
        bool cmds, params;
        const char* file;
    } rows[] = {
        {"/LO:3", true, true, "3"}, {"/LO:1", true, false, "1"}, {"/LO:/tmp/x.log", false, false, "/tmp/x.log"}};
    for (const Row& row : rows) {
        SetArgs({row.arg});
        TMirroDataModuleC module;
        module.LoadConfiguration(false, false);
        EXPECT_EQ(module.Mirrovan().LogErrSQLCmds, row.cmds) << row.arg;
        EXPECT_EQ(module.Mirrovan().LogErrSQLParams, row.params) << row.arg;
        auto* db = dynamic_cast<TFileLogger2*>(module.Mirrovan().DBLog);
        auto* repl = dynamic_cast<TFileLogger2*>(module.Mirrovan().ReplLog);
        // The casts give null for any other logger type, so the test must stop here before using
        // the pointers.
        ASSERT_TRUE(db && repl);
        EXPECT_EQ(db->LogFile(), row.file);
        EXPECT_EQ(repl->LogFile(), row.file);
    }
}

TEST_F(ConsoleDataModuleTest, SwitchReaders) {
    SetArgs({"/Q:1", "/D:Some/Path", "/V:abc", "/RO:0x11"});
    EXPECT_EQ(TMirroDataModuleC::GetSwitchInt("Q", 3), 1);
    EXPECT_EQ(TMirroDataModuleC::GetSwitchInt("V", 255), 255);  // not an integer
    EXPECT_EQ(TMirroDataModuleC::GetSwitchInt("M", 7), 7);      // absent
    // The 0x prefix is read as hexadecimal: 0x11 is 16 + 1 = 17.
    EXPECT_EQ(TMirroDataModuleC::GetSwitchInt("RO", 0), 17);
    EXPECT_EQ(TMirroDataModuleC::GetSwitchStr("D", "x"), "Some/Path");  // as written
    EXPECT_EQ(TMirroDataModuleC::GetSwitchStr("T", "dflt"), "dflt");
}

}  // namespace
}  // namespace mirro
