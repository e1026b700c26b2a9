// Log files: names from a pattern, appending, size limit and rotation,
// failures that reach the exception handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "engine/logging/FileLogger.h"

using namespace mirro;
namespace fs = std::filesystem;

namespace {

// Drives TFileLogger mostly against real files in a folder made for each test, and compares their
// bytes. Plain removes the line decoration, so a line is its text plus CR LF and the sizes in the
// rotation tests can be counted by hand. A logger is opened by Open, or by Log itself when auto
// open is set. The line that brings a file to MaxFileSize is still written to it, and the rotation
// follows. Failures during Log go to OnException, while a bad pattern throws from SetLogFile.
class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at once out of each
        // other's folders. A leftover folder of the same name is removed before use.
        dir_ = fs::temp_directory_path() / ("mirro_filelogger_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a logger opens it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Plain lines: no stamp, no name, one CR LF per call.
    static void Plain(TFileLogger& log) {
        log.LogFlags = {lfAutoCR};
        log.MaxLineLength = 0;
    }
    // How many descriptors of this process point into the test folder.
    int OpenFilesInDir() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // A descriptor may be gone by the time its link is read; the error code makes the loop
            // skip it instead of throwing.
            fs::path target = fs::read_symlink(e.path(), ec);
            // rfind with position 0 tests for a prefix only.
            if (!ec && target.string().rfind(dir_.string(), 0) == 0) ++n;
        }
        return n;
    }

    fs::path dir_;
};

TEST_F(FileLoggerTest, AppendsToAnExistingFile) {
    Write(Path("a.log"), "old\r\n");
    TFileLogger log;
    Plain(log);
    log.SetLogFile(Path("a.log"));
    log.SetAutoOpen(true);
    log.Log("", 0, "new");
    // An empty text still makes a line, the bare CR LF.
    log.Log("", 0, "");
    EXPECT_EQ(Read(Path("a.log")), "old\r\nnew\r\n\r\n");
}

TEST_F(FileLoggerTest, TwoLoggersOnOneFileKeepEveryLine) {
    TFileLogger a, b;
    for (TFileLogger* l : {&a, &b}) {
        Plain(*l);
        l->SetLogFile(Path("shared.log"));
        l->Open();
    }
    a.Log("", 0, "a1");
    b.Log("", 0, "b1");
    a.Log("", 0, "a2");
    // Both loggers are still open, so each line must already be in the file and each write must
    // land at its current end. If a wrote "a2" at its own former offset 4, it would overwrite
    // "b1".
    EXPECT_EQ(Read(Path("shared.log")), "a1\r\nb1\r\na2\r\n");
}

TEST_F(FileLoggerTest, FileNamesFromPattern) {
    // The number replaces every %d. Without a %d, number 0 gives the plain name and a higher one
    // is added as a suffix, and %% becomes a single percent sign without counting as a place for
    // the number.
    struct Case {
        std::string pattern;
        int n;
        std::string expected;
    } cases[] = {
        {"/var/log/r%d.log", 0, "/var/log/r0.log"},
        {"/var/log/r%d.log", 2, "/var/log/r2.log"},
        {"/var/log/r.log", 0, "/var/log/r.log"},
        {"/var/log/r.log", 1, "/var/log/r.log.1"},
        {"/var/log/100%%.log", 0, "/var/log/100%.log"},
        {"/var/log/100%%.log", 3, "/var/log/100%.log.3"},
        {"/v/%d-%d.log", 7, "/v/7-7.log"},
    };
    for (const Case& c : cases) {
        TFileLogger log;
        log.SetLogFile(c.pattern);
        EXPECT_EQ(log.LogFileName(c.n), c.expected) << c.pattern << " " << c.n;
    }
}

TEST_F(FileLoggerTest, PatternWithOtherDirectivesIsRefused) {
    // Only a bare %d and %% are accepted: another letter, a lone % at the end and a width are each
    // refused, and the former file name stays in force.
    for (const char* bad : {"/tmp/x%s.log", "/tmp/x%n", "/tmp/x%", "/tmp/x%5d"}) {
        TFileLogger log;
        log.SetLogFile(Path("good.log"));
        EXPECT_THROW(log.SetLogFile(bad), EConnectError) << bad;
        EXPECT_EQ(log.LogFile(), Path("good.log")) << bad;
    }
}

TEST_F(FileLoggerTest, RotateCountTwoShiftsNumberedFiles) {
    const std::string base = Path("r.log");
    Write(base + ".1", "former one\r\n");
    Write(base + ".2", "former two\r\n");
    TFileLogger log;
    Plain(log);
    log.SetLogFile(base);
    log.MaxFileSize = 100;
    log.RotateCount = 2;
    log.Open();
    const std::string line48(48, 'x');  // 50 bytes a line with CR LF
    log.Log("", 0, line48);
    EXPECT_EQ(Read(base + ".1"), "former one\r\n");  // 50 bytes: below the limit
    log.Log("", 0, line48);                          // 100 bytes: this line stays in the old file
    // Reaching the limit exactly is enough to rotate. The full file becomes .1, the former .1
    // becomes .2, the former .2 is dropped because RotateCount is 2, and an empty file is opened
    // under the base name.
    EXPECT_EQ(Read(base), "");
    EXPECT_EQ(Read(base + ".1"), line48 + "\r\n" + line48 + "\r\n");
    EXPECT_EQ(Read(base + ".2"), "former one\r\n");
    EXPECT_FALSE(fs::exists(base + ".3"));
    log.Log("", 0, "next");
    EXPECT_EQ(Read(base), "next\r\n");
    EXPECT_TRUE(log.Active());
}

TEST_F(FileLoggerTest, RotateCountZeroDeletesTheFullFile) {
    const std::string base = Path("z.log");
    TFileLogger log;
    Plain(log);
    log.SetLogFile(base);
    log.MaxFileSize = 10;
    log.SetAutoOpen(true);
    // Ten characters and CR LF make 12 bytes, so this single line passes the limit of 10; its
    // content is dropped and an empty file takes its place.
    log.Log("", 0, "0123456789");
    EXPECT_TRUE(fs::exists(base));
    EXPECT_EQ(Read(base), "");
    EXPECT_FALSE(fs::exists(base + ".1"));
    log.Log("", 0, "a");
    EXPECT_EQ(Read(base), "a\r\n");
}

TEST_F(FileLoggerTest, NumberedPatternRotatesBesideTheCurrentFile) {
    TFileLogger log;
    Plain(log);
    log.SetLogFile(Path("r%d.log"));
    log.MaxFileSize = 10;
    log.RotateCount = 2;
    log.Open();
    // "first" takes 7 bytes with CR LF and "second" 8, so the file rotates at 15, and again after
    // "third" and "fourth". "x" then starts the third file, and the oldest pair has moved on to
    // number 2.
    for (const char* text : {"first", "second", "third", "fourth", "x"}) log.Log("", 0, text);
    EXPECT_EQ(Read(Path("r0.log")), "x\r\n");
    EXPECT_EQ(Read(Path("r1.log")), "third\r\nfourth\r\n");
    EXPECT_EQ(Read(Path("r2.log")), "first\r\nsecond\r\n");
    EXPECT_FALSE(fs::exists(Path("r3.log")));
    EXPECT_FALSE(fs::exists(Path("r%d.log")));
}

TEST_F(FileLoggerTest, UnopenablePathReachesTheExceptionHandler) {
    TFileLogger log;
    Plain(log);
    log.SetLogFile(Path("missing/dir/x.log"));
    log.SetAutoOpen(true);
    int calls = 0;
    std::string line;
    log.OnException = [&](TLogger&, const std::exception&, const std::string& original) {
        ++calls;
        line = original;
    };
    // The folder is missing, so the open inside Log fails. The handler receives the finished line,
    // CR LF included, and the logger stays closed.
    EXPECT_NO_THROW(log.Log("", 0, "hello"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(line, "hello\r\n");
    EXPECT_FALSE(log.Active());
}

TEST_F(FileLoggerTest, FailedReopenAfterRotationIsRetriedAtTheNextWrite) {
    // The log folder is reached through a link; pointing the link elsewhere
    // makes the reopen after a rotation fail while the old file stays open.
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    fs::create_directory_symlink(dir_ / "a", dir_ / "link");
    TFileLogger log;
    Plain(log);
    log.SetLogFile(Path("link/x.log"));
    log.MaxFileSize = 8;
    log.RotateCount = 1;
    int errors = 0;
    log.OnException = [&](TLogger&, const std::exception&, const std::string&) { ++errors; };
    log.Open();

    // The open descriptor still leads to a/x.log, while the path now ends in a folder that does
    // not exist. The 9 bytes of the next line pass the limit of 8 and start the rotation.
    fs::remove(dir_ / "link");
    fs::create_directory_symlink(dir_ / "nowhere", dir_ / "link");
    log.Log("", 0, "1234567");  // written, then the reopen fails
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Read(Path("a/x.log")), "1234567\r\n");
    EXPECT_TRUE(log.Active());

    fs::remove(dir_ / "link");
    fs::create_directory_symlink(dir_ / "b", dir_ / "link");
    // The path works again, so this write reopens the file first and lands in folder b, with no
    // second error.
    log.Log("", 0, "later");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Read(Path("b/x.log")), "later\r\n");
}

TEST_F(FileLoggerTest, RenamingAnActiveLoggerKeepsOneFileOpen) {
    TFileLogger log;
    Plain(log);
    log.SetLogFile(Path("one.log"));
    log.Open();
    log.Log("", 0, "1");
    EXPECT_EQ(OpenFilesInDir(), 1);
    // The new name takes effect at once: the logger is active before the next write, and a count
    // of 1 shows that the old file was closed.
    log.SetLogFile(Path("two.log"));
    EXPECT_TRUE(log.Active());
    EXPECT_EQ(OpenFilesInDir(), 1);
    log.Log("", 0, "2");
    EXPECT_EQ(Read(Path("one.log")), "1\r\n");
    EXPECT_EQ(Read(Path("two.log")), "2\r\n");
    log.Close();
    EXPECT_EQ(OpenFilesInDir(), 0);
}

TEST_F(FileLoggerTest, DestroyingClosesWithoutCloseEvents) {
    int closes = 0;
    {
        TFileLogger log;
        log.SetLogFile(Path("d.log"));
        log.AfterClose = [&](TConnection&) { ++closes; };
        log.BeforeClose = [&](TConnection&) { ++closes; };
        log.Open();
        EXPECT_EQ(OpenFilesInDir(), 1);
    }
    // The file was closed at the end of the scope, as the descriptor count shows, yet neither
    // handler ran.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(OpenFilesInDir(), 0);
}

}  // namespace
