// mirroc as a process against the live server: usage, the exit codes, the
// console and file output, lock files, and log files shared by processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <regex>

#include "tests/host/ConfigDbFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using namespace test;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines of a text split at CR LF; a line end without CR fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // Each pass consumes one line and moves pos past its '\n', so an empty text gives no lines and
    // no failure.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Text left after the last '\n' is reported as a failure and not returned, so a line cut
        // off in the middle cannot pass as a whole one.
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated last line: " << text.substr(pos);
            break;
        }
        // The test end > pos comes first because an empty line at the start of the text has no
        // character before its '\n' to look at.
        EXPECT_TRUE(end > pos && text[end - 1] == '\r') << "line without CR at " << pos;
        // The length leaves out the CR: "ab\r\n" at pos 0 has end 3 and gives the 2 characters
        // "ab". A bare '\n' gives an empty line, since end - pos - 1 would wrap around there.
        lines.push_back(text.substr(pos, end > pos ? end - pos - 1 : 0));
        pos = end + 1;
    }
    return lines;
}

const char* kBanner = "Mirrovan Suite version 2.0 (Build 10.1)\r\nCommand line replicator tool\r\n\r\n";

TEST(Mirroc, UsageForHelpSwitches) {
    // The INI path is one that the test never writes, so help has to come with exit code 0 without
    // any settings.
    for (const char* sw : {"/H", "/?", "-help", "/h"}) {
        TempDir dir;
        RunResult r = RunMirroc({sw, "/I:" + dir.File("none.conf")}, dir);
        EXPECT_EQ(r.exitCode, 0) << sw;
        // Searching backwards from position 0 can match only at index 0, which makes this a test
        // for a prefix.
        EXPECT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
        for (const char* part :
             {"Usage: mirroc <type>", "[/E:<var>=<par>] [/TRACESQL] [/SILENT] [/O:<stdout>] [/H] [/?]",
              "ONL  .. online replication", "SYNC .. online synchronization", "Exit code:", "2..the run failed",
              "max runtime of replication #[d,h,m,s][,...]", "[/BS:<batch>]", "7(default)..rec.,send and resend",
              "WARNING:", "\"/F:REP $\""})
            EXPECT_TRUE(Contains(r.output, part)) << sw << " lacks " << part;
        // Called for its checks alone; the lines it returns are not needed.
        CrLfLines(r.output);
    }
}

// Googletest builds a new fixture object for each test, so no test sees the configuration
// database, INI file or logs of another.
class MirrocLive : public testing::Test {
protected:
    ConfigDatabase cfg;
    TempDir dir;

    // The extra text goes last, behind the section of the configuration database, so it has to
    // open a section of its own. Both logs lie in dir, where the tests read them back.
    std::string WriteIni(const std::string& extra, const std::string& name = "mirro.conf") {
        const std::string file = dir.File(name);
        WriteFile(file, "; replicator settings\n[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") +
                            "\nReplLog.FileName=" + dir.File("repl.log") + "\n" + cfg.IniSection() + extra);
        return file;
    }
};

TEST_F(MirrocLive, MissingConfigDatabaseEndsWithExitCode1) {
    const std::string file = dir.File("mirro.conf");
    // Written by hand because WriteIni would name the existing database. The login is the valid
    // one, which leaves the missing file as the reason for the failure.
    WriteFile(file, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") +
                        "\n[Mirrovan.ConfigDatabase]\nDatabaseName=localhost:" + kTestDatabaseDir +
                        "/does_not_exist.fdb\nUser=" + Credentials().user +
                        "\nPassword=" + ScramblePassword(Credentials().password, true) + "\n");
    RunResult r = RunMirroc({"onl", "/I:" + file}, dir);
    EXPECT_EQ(r.exitCode, 1);
    // An assertion, because substr below throws if the output is shorter than the banner.
    ASSERT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
    const std::string rest = r.output.substr(std::string(kBanner).size());
    EXPECT_TRUE(Contains(rest, "does_not_exist.fdb")) << rest;  // the server's message names the file
    EXPECT_FALSE(Contains(r.output, "Executing:"));
    EXPECT_FALSE(Contains(r.output, Credentials().password));
}

TEST_F(MirrocLive, UnknownTypeWordFailsTheRunWithExitCode2) {
    const std::string ini = WriteIni("");
    // The word has to be "onl"; "online" is rejected only after the configuration database is
    // connected, hence exit code 2 and not 1.
    RunResult r = RunMirroc({"online", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(Contains(r.output, ")Cfg connected\r\n")) << r.output;
    EXPECT_TRUE(Contains(r.output, ")No valid replication type specified\r\n")) << r.output;
    EXPECT_TRUE(Contains(ReadFile(dir.File("db.log")), ")No valid replication type specified\r\n"));
    EXPECT_FALSE(Contains(ReadFile(dir.File("repl.log")), "Executing:"));
}

TEST_F(MirrocLive, BadIdListEndsWithExitCode1) {
    const std::string ini = WriteIni("");
    // One bad entry is enough: the valid 1 before it does not let the run start.
    RunResult r = RunMirroc({"onl", "/S:1,x", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.output, "'x' is not a valid integer value\r\n")) << r.output;
    EXPECT_FALSE(Contains(r.output, "Executing:"));
}

TEST_F(MirrocLive, LockFileRefusesTheRunWithExitCode0) {
    const std::string lock = dir.File("repl.lock");
    // An empty file is enough, as its presence alone makes the run give way.
    WriteFile(lock, "");
    const std::string ini = WriteIni("[Mirrovan.Task.locked]\nScheduler.FileLock=" + lock + "\n");
    RunResult r = RunMirroc({"onl", "/T:locked", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, ")File lock \"" + lock + "\" acquired\r\n")) << r.output;
    EXPECT_FALSE(Contains(ReadFile(dir.File("repl.log")), "Executing:"));
}

TEST_F(MirrocLive, SilentWithOutputFileWritesOnlyToTheFile) {
    const std::string lock = dir.File("repl.lock");
    WriteFile(lock, "");
    // The command line below has no /T, so the section with the empty task name applies.
    const std::string ini = WriteIni("[Mirrovan.Task.]\nScheduler.FileLock=" + lock + "\n");
    const std::string out = dir.File("out.txt");
    RunResult r = RunMirroc({"/SILENT", "ONL", "/O:" + out, "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
    const std::string written = ReadFile(out);
    EXPECT_EQ(written.rfind(kBanner, 0), 0u) << written;
    EXPECT_TRUE(Contains(written, ")File lock \"" + lock + "\" acquired\r\n")) << written;
    CrLfLines(written);
}

TEST_F(MirrocLive, IniFileIsLeftAsItWas) {
    const std::string ini = WriteIni("[Mirrovan.Task.t]\nReplType=0 ; kept\n");
    const std::string before = ReadFile(ini);
    struct stat st1 {};
    ASSERT_EQ(stat(ini.c_str(), &st1), 0);
    RunResult r = RunMirroc({"online", "/T:t", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 2);
    struct stat st2 {};
    ASSERT_EQ(stat(ini.c_str(), &st2), 0);
    EXPECT_EQ(ReadFile(ini), before);
    EXPECT_EQ(st1.st_ino, st2.st_ino);  // not replaced by a rewrite
    // An equal text and inode would still allow a rewrite in place; the modification time shows
    // that one.
    EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
}

TEST_F(MirrocLive, ProcessesSharingALogFileLoseNoLine) {
    const std::string shared = dir.File("shared.log");
    auto iniFor = [&](const std::string& name) {
        const std::string file = dir.File(name + ".conf");
        // Both logs of both processes go to one file, and Log.Name tells whose line it is.
        WriteFile(file, "[Mirrovan]\nLog.Name=" + name + "\nDBLog.FileName=" + shared + "\nReplLog.FileName=" + shared +
                            "\n" + cfg.IniSection());
        return file;
    };
    const std::string iniA = iniFor("A"), iniB = iniFor("B");
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        // Both processes are started before either is waited for; waiting for the first one here
        // would keep their writes from overlapping.
        Process a(ProgramPath("mirroc"), {"online", "/SILENT", "/I:" + iniA}, dir.File("a.txt"));
        Process b(ProgramPath("mirroc"), {"online", "/SILENT", "/I:" + iniB}, dir.File("b.txt"));
        EXPECT_EQ(a.Wait(), 2);
        EXPECT_EQ(b.Wait(), 2);
    }
    const std::vector<std::string> lines = CrLfLines(ReadFile(shared));
    // The module's own messages carry an empty log name, the task's its name.
    const std::regex lineForm(R"(^.+ \d\d:\d\d:\d\d\.\d\d\d\)([AB]?)-(.*)$)");
    std::map<std::string, int> counts;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lineForm)) << "mangled line: " << line;
        // A line ending in ")A-No valid replication type specified" counts under "A:No valid
        // replication type specified", one ending in ")-Cfg connected" under ":Cfg connected".
        ++counts[m[1].str() + ":" + m[2].str()];
    }
    // Two processes in 4 rounds make 8; a message that never came reads as 0 here.
    EXPECT_EQ(counts[":Cfg connected"], 2 * kRounds);
    for (const char* name : {"A", "B"})
        EXPECT_EQ(counts[std::string(name) + ":No valid replication type specified"], kRounds) << name;
    // 8 connection lines and 4 rejections for each of A and B make 16, so a line beyond the
    // counted ones fails too.
    EXPECT_EQ(lines.size(), 4u * kRounds);
}

}  // namespace
}  // namespace mirro
