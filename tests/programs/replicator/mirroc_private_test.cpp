// What mirroc keeps from other local users: the password of /P: vanishes
// from the process's command line while the program runs on with it, and the
// files it writes are not readable by every user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/host/ConfigDbFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using namespace test;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The process's command line as ps shows it: arguments separated by blanks.
std::string CommandLineOf(pid_t pid) {
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Opens a FIFO for writing once the program has opened it for reading; -1
// when the program ends first. The deadline only keeps a broken program from
// hanging the test.
int OpenWhenRead(const std::string& fifo, Process& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != ENXIO || process.Ended()) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

class MirrocPrivate : public testing::Test {
protected:
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

    ConfigDatabase cfg;
    TempDir dir;

private:
    mode_t oldMask_ = 0;
};

// mirroc reads its INI file from a FIFO: while it waits for the file's text,
// its arguments have been read, and the password must be gone from them. The
// configuration database then opens with that password alone.
TEST_F(MirrocPrivate, PasswordSwitchIsBlankedWhileTheProgramUsesIt) {
    const Login login = Credentials();
    const std::string ini = dir.File("mirro.conf");
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    const std::string settings = "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") +
                                 "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + cfg.Name() + "\nUser=" + login.user +
                                 "\n";
    const std::string out = dir.File("out.txt");
    Process process(ProgramPath("mirroc"), {"online", "/P:" + login.password, "/U:" + login.user, "/I:" + ini}, out);

    const int fd = OpenWhenRead(ini, process);
    ASSERT_GE(fd, 0) << ReadFile(out);
    const std::string shown = CommandLineOf(process.Pid());
    // Later readings of the settings find a plain file.
    const std::string plain = dir.File("plain.conf");
    WriteFile(plain, settings);
    ASSERT_EQ(std::rename(plain.c_str(), ini.c_str()), 0);
    ASSERT_EQ(::write(fd, settings.data(), settings.size()), static_cast<ssize_t>(settings.size()));
    ::close(fd);
    const int code = process.Wait();

    EXPECT_FALSE(Contains(shown, login.password)) << shown;
    EXPECT_TRUE(Contains(shown, " /P:" + std::string(login.password.size(), '*') + " /U:" + login.user + " ")) << shown;
    // Connected with the password, then refused the unknown type word.
    const std::string output = ReadFile(out);
    EXPECT_EQ(code, 2) << output;
    EXPECT_TRUE(Contains(output, ")Cfg connected\r\n")) << output;
}

// The form the README recommends instead of /P:: the settings file names a
// variable, the value comes from the environment as MIRRO_<name>.
TEST_F(MirrocPrivate, PasswordFromTheEnvironment) {
    const Login login = Credentials();
    const std::string ini = dir.File("mirro.conf");
    WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" +
                       cfg.Name() + "\nUser=" + login.user + "\nPassword=$(CFGPSW)\n");
    ::setenv("MIRRO_CFGPSW", login.password.c_str(), 1);
    RunResult r = RunMirroc({"online", "/I:" + ini}, dir);
    ::unsetenv("MIRRO_CFGPSW");
    EXPECT_EQ(r.exitCode, 2) << r.output;  // connected, then refused the unknown type word
    EXPECT_TRUE(Contains(r.output, ")Cfg connected\r\n")) << r.output;
    EXPECT_FALSE(Contains(r.output + ReadFile(dir.File("db.log")), login.password));
}

// The log file and the output file of /O: are made for the owner and group
// only (the run is refused by its lock file: the database log has a line).
TEST_F(MirrocPrivate, LogAndOutputFilesAreNotReadableByOthers) {
    const std::string lock = dir.File("repl.lock");
    WriteFile(lock, "");
    const std::string ini = dir.File("mirro.conf");
    WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" + dir.File("repl.log") +
                       "\n" + cfg.IniSection() + "[Mirrovan.Task.t]\nScheduler.FileLock=" + lock + "\n");
    const std::string out = dir.File("out.txt");
    RunResult r = RunMirroc({"/SILENT", "ONL", "/T:t", "/O:" + out, "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"db.log", "out.txt"}) EXPECT_EQ(ModeOf(dir.File(name)), 0640u) << name;
}

}  // namespace
}  // namespace mirro
