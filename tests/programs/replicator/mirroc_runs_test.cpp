// mirroc runs as processes over a live replication set-up: a synchronization
// that repairs a target changed behind the replicator's back, a run that its
// maximum run time stops, a run whose log file cannot be opened, and the
// stamps of a run in UTC or local time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Exec;
using test::ReplRunFixture;
using test::Rows;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* kTable = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))";
const char* kRows = "SELECT ID, A FROM T ORDER BY ID";

// The replication set-up with one table T and an INI file that names its
// configuration database; log files in the temporary folder.
class MirrocRuns : public ::testing::Test {
protected:
    void SetUp() override {
        fx_.AddTable(1, "T", kTable, {{"ID", 1}, {"A", 2}});
        fx_.Install();
    }

    // The settings with the log files logFile (both logs) or, when empty,
    // db.log and repl.log in the test's folder.
    std::string WriteIni(const std::string& extra = "", const std::string& logFile = "") {
        const test::Login login = test::Credentials();
        const std::string ini = dir_.File("mirro.conf");
        const std::string dbLog = logFile.empty() ? dir_.File("db.log") : logFile;
        const std::string replLog = logFile.empty() ? dir_.File("repl.log") : logFile;
        test::WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dbLog + "\nReplLog.FileName=" + replLog + "\n" + extra +
                                 "[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx_.ConfigName() + "\nUser=" +
                                 login.user + "\nPassword=" + ScramblePassword(login.password, true) + "\n");
        return ini;
    }

    test::RunResult Run(std::vector<std::string> args, const std::string& ini) {
        args.push_back("/I:" + ini);
        return test::RunMirroc(args, dir_);
    }

    int LogRows() {
        return std::stoi(test::Query(*test::ConnectAdmin(fx_.SourceName()), "SELECT COUNT(*) FROM \"REPL$LOG\""));
    }

    ReplRunFixture fx_;
    test::TempDir dir_;
};

TEST_F(MirrocRuns, SyncRepairsATargetChangedBehindTheReplicatorsBack) {
    auto source = test::ConnectAdmin(fx_.SourceName());
    for (const char* sql :
         {"INSERT INTO T VALUES (1, 'a')", "INSERT INTO T VALUES (2, 'b')", "INSERT INTO T VALUES (3, 'c')"})
        Exec(*source, sql);
    // Target A was a copy; then row 2 changed, row 3 went and row 4 came.
    {
        auto target = test::ConnectAdmin(fx_.TargetAName());
        for (const char* sql : {"INSERT INTO T VALUES (1, 'a')", "INSERT INTO T VALUES (2, 'changed')",
                                "INSERT INTO T VALUES (4, 'extra')"})
            Exec(*target, sql);
    }
    // Pass 0 updates and inserts, pass 1 deletes.
    Exec(fx_.Config(), "UPDATE RELATIONS SET SYNCACTIONS='36' WHERE RELATIONID=1");
    const int logRows = LogRows();

    test::RunResult r = Run({"SYNC", "/S:1", "/B:2"}, WriteIni());
    EXPECT_EQ(r.exitCode, 0) << r.output;

    const std::vector<std::string> expected = {"1|a", "2|b", "3|c"};
    EXPECT_EQ(Rows(*source, kRows), expected);
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx_.TargetAName()), kRows), expected);
    // Target B is not in the /B: list; the log is not read.
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx_.TargetBName()), kRows), std::vector<std::string>{});
    EXPECT_EQ(LogRows(), logRows);
    const std::string replLog = test::ReadFile(dir_.File("repl.log"));
    EXPECT_TRUE(Contains(replLog, ")Executing: Synchronization: SchemaId: 1, GroupId: *, DBId: */2\r\n")) << replLog;
    for (const char* line : {"\r\nU:\"T\":\"ID\"='2'\r\n", "\r\nI:\"T\":\"ID\"='3'\r\n", "\r\nD:\"T\":\"ID\"='4'\r\n"})
        EXPECT_TRUE(Contains(replLog, line)) << line << "\n" << replLog;
    EXPECT_FALSE(Contains(r.output + test::ReadFile(dir_.File("db.log")), "rror")) << r.output;
}

TEST_F(MirrocRuns, MaxRunTimeStopsALongRun) {
    Exec(*fx_.User(),
         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
         "WHILE (I < 3000) DO BEGIN I = I + 1; INSERT INTO T VALUES (:I, 'v' || :I); END END");
    ASSERT_EQ(LogRows(), 3000);
    // Target A holds an uncommitted row of key 1500: the run cannot get past
    // it before the test lets it go, however fast the machine is.
    test::THeldRow holder(fx_.TargetAName(), "INSERT INTO T VALUES (1500, 'held')");

    const std::string out = dir_.File("run.txt");
    test::Process run(test::ProgramPath("mirroc"), {"ONL", "/S:1", "/M:1s", "/I:" + WriteIni()}, out);
    // The run line comes after the run has started: once a second has
    // passed since it was seen, the limit has passed for the run too.
    ASSERT_TRUE(test::WaitFor([&] { return Contains(test::ReadFile(out), "Executing: ") || run.Ended(); }));
    const auto seen = std::chrono::steady_clock::now();
    test::WaitFor([&] { return std::chrono::steady_clock::now() - seen > std::chrono::milliseconds(1100); });
    holder.Rollback();
    const test::RunResult r{test::WaitEnd(run), test::ReadFile(out)};
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, ")Max.runtime elapsed\r\n")) << r.output;
    EXPECT_TRUE(Contains(test::ReadFile(dir_.File("db.log")), ")Max.runtime elapsed\r\n"));
    EXPECT_GT(LogRows(), 0);
}

// Log files in a folder that does not exist: the run goes on and is echoed
// as always; the file is reported once on standard error.
TEST_F(MirrocRuns, ALogFileThatCannotBeOpenedIsReportedOnce) {
    for (int id = 1; id <= 3; ++id) Exec(*fx_.User(), Format("INSERT INTO T VALUES ({}, 'v')", id));
    const std::string logFile = dir_.File("no-such-folder/mirro.log");

    test::RunResult r = Run({"ONL", "/S:1"}, WriteIni("", logFile));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::Count(r.output, "Log file not written: "), 1) << r.output;
    EXPECT_TRUE(Contains(r.output, logFile)) << r.output;
    EXPECT_TRUE(Contains(r.output, ")Executing: Replication: online: SchemaId: 1")) << r.output;
    const std::vector<std::string> expected = {"1|v", "2|v", "3|v"};
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx_.TargetAName()), kRows), expected);
    EXPECT_EQ(LogRows(), 0);
}

// A script stamp "/* @yyyymmdd hhnnss */" read as seconds since the epoch.
std::optional<time_t> LastScriptStamp(const std::string& script) {
    const size_t at = script.rfind("/* @");
    if (at == std::string::npos) return std::nullopt;
    struct tm tm {};
    if (strptime(script.substr(at + 4, 15).c_str(), "%Y%m%d %H%M%S", &tm) == nullptr) return std::nullopt;
    return timegm(&tm);
}

// Sets TZ for the processes that the test starts and puts it back afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST_F(MirrocRuns, UtcSwitchDecidesTheStampsOfTheRun) {
    // Local time is ten hours ahead of UTC, so the two kinds of stamps lie
    // far apart whatever the time of the run.
    ScopedTimeZone zone("MIR-10");
    struct Case {
        const char* iniKeys;
        std::vector<std::string> args;
        int hoursAhead;
    };
    const Case cases[] = {
        {"NowAsUTC=0\n", {"/UTC:1"}, 0},
        {"NowAsUTC=1\n", {"/UTC:0"}, 10},
        {"NowAsUTC=1\n", {}, 0},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iniKeys + (c.args.empty() ? std::string() : c.args[0]));
        ++id;
        Exec(*fx_.User(), Format("INSERT INTO T VALUES ({}, 'u')", id));
        std::vector<std::string> args = {"ONL", "/S:1", "/B:4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const time_t before = std::time(nullptr);
        test::RunResult r = Run(args, WriteIni(c.iniKeys));
        const time_t after = std::time(nullptr);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string script = fx_.ScriptText();
        ASSERT_TRUE(Contains(script, Format("/* #{} */", id))) << script;
        const std::optional<time_t> stamp = LastScriptStamp(script);
        ASSERT_TRUE(stamp.has_value()) << script;
        // The stamp was taken while the process ran.
        const time_t shift = static_cast<time_t>(c.hoursAhead) * 3600;
        EXPECT_GE(*stamp, before + shift) << script;
        EXPECT_LE(*stamp, after + shift) << script;
    }
}

}  // namespace
}  // namespace mirro
