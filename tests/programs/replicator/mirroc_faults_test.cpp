// mirroc as a process meeting a fault in the middle of a run: the connection
// of the source, of target A or of the configuration database cut on the
// server (its attachment deleted from MON$ATTACHMENTS), a target row locked by
// another transaction that commits, and the maximum run time (/M:) running
// out in the middle of a package. The fault strikes while the run waits for a
// target row the test holds (SELECT ... WITH LOCK), after it applied the
// changes before that row. The run that meets the fault ends (no hang) with
// its exit code, the fault logged once and no error line per row. Every case
// then ends with clean runs and the targets equal to the source row by row,
// each change applied once (the targets' audit trigger counts the
// applications), no log row left pending and nothing in the source's manual
// log (failed records are reported there).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/Format.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/engine/ExpectExactlyOnce.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/plugins/transfer/FtpTestServer.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Count;
using test::Exec;
using test::ReplFaultFixture;
using test::WaitEnd;
using test::WaitFor;

enum class Fault { CutSource, CutTarget, CutConfig, LockConflict, MaxRunTime };

struct FaultCase {
    const char* name;
    bool offline;
    Fault fault;
    int exitCode;  // of the run that meets the fault
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MirrocFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    std::unique_ptr<test::Process> Start(ReplFaultFixture& f, std::vector<std::string> args) {
        args.push_back("/I:" + f.IniFile());
        return std::make_unique<test::Process>(test::ProgramPath("mirroc"), args, f.File("run.txt"));
    }
    void RunToEnd(ReplFaultFixture& f, const std::vector<std::string>& args) {
        auto process = Start(f, args);
        EXPECT_EQ(process->Wait(), 0) << args[0] << "\n" << test::ReadFile(f.File("run.txt"));
    }
    static void Cut(const std::string& database, pid_t pid) {
        Exec(*test::ConnectAdmin(database),
             Format("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID={} AND MON$ATTACHMENT_ID<>CURRENT_CONNECTION",
                    pid));
    }
};

TEST_P(MirrocFaults, EndsWithTheTargetsEqualAndEachChangeAppliedOnce) {
    const FaultCase& c = GetParam();
    ReplFaultFixture f(c.offline ? ReplFaultFixture::Mode::Offline : ReplFaultFixture::Mode::Online);
    const std::vector<std::string> online = {"ONL", "/S:1", "/RO:2"};
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    auto replicate = [&] {
        if (c.offline) {
            RunToEnd(f, source);
            RunToEnd(f, target);
            RunToEnd(f, source);
        } else {
            RunToEnd(f, online);
        }
    };

    // Round 1: rows 1..5 reach the targets.
    {
        auto user = f.fx.User();
        for (int id = 1; id <= 5; ++id)
            Exec(*user, Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'a',GEN_ID(G_V,1))", id));
        Exec(*user, "INSERT INTO T_NOKEY (K,A,V) VALUES (1,'a',GEN_ID(G_V,1))");
    }
    replicate();
    const std::string targetA = f.fx.TargetAName();

    // Round 2: every row changes; target A's row 4 is held by another
    // transaction.
    {
        auto user = f.fx.User();
        for (int id = 1; id <= 5; ++id) Exec(*user, Format("UPDATE T_PK SET A='b',V=GEN_ID(G_V,1) WHERE ID={}", id));
        Exec(*user, "UPDATE T_NOKEY SET A='b',V=GEN_ID(G_V,1) WHERE K=1");
        Exec(*user, "INSERT INTO T_NOKEY (K,A,V) VALUES (2,'b',GEN_ID(G_V,1))");
    }
    if (c.offline) RunToEnd(f, source);
    // Declared before the held row: a failing check ends the test with the
    // row let go first, so that the run can end.
    std::unique_ptr<test::Process> run;
    test::THeldRow holder(targetA, "SELECT ID FROM T_PK WHERE ID=4 WITH LOCK");

    // The maximum run time has to run out while the run waits for row 4,
    // whatever the machine's speed: a run whose limit ran out before it got
    // there (it stops cleanly, the next run goes on) is run again with the
    // limit doubled.
    const int before = f.Applications(targetA);
    for (int limit = 1;; limit *= 2) {
        std::vector<std::string> args = c.offline ? target : online;
        if (c.fault == Fault::MaxRunTime) args.push_back(Format("/M:{}s", limit));
        // Rows of round 2 that a run before this one committed (it stopped
        // before row 4): this run skips them.
        const int earlier = f.Applications(targetA) - before;
        run = Start(f, args);
        // Rows 1..3 went through (committed, or in the run's open batch), and
        // the run waits for row 4.
        ASSERT_TRUE(WaitFor([&] {
            if (run->Ended()) return true;
            const bool rowsDone = f.Applications(targetA) - before >= 3 ||
                                  earlier + ReplFaultFixture::ApplicationsInProgress(targetA, run->Pid()) >= 3;
            return rowsDone && ReplFaultFixture::ProcessWaits(targetA, run->Pid(), "T_PK");
        })) << test::ReadFile(f.File("run.txt"));
        const auto reached = std::chrono::steady_clock::now();
        if (run->Ended()) {
            const std::string output = test::ReadFile(f.File("run.txt"));
            ASSERT_TRUE(c.fault == Fault::MaxRunTime && limit < 64) << output;
            ASSERT_EQ(run->Wait(), 0) << output;
            ASSERT_GE(Count(output, "Max.runtime elapsed"), 1) << output;
            continue;
        }
        switch (c.fault) {
            case Fault::CutSource:
                Cut(f.fx.SourceName(), run->Pid());
                break;
            case Fault::CutTarget:
                Cut(targetA, run->Pid());
                break;
            case Fault::CutConfig:
                Cut(f.fx.ConfigName(), run->Pid());
                break;
            case Fault::LockConflict:
                break;
            case Fault::MaxRunTime:
                // The run started before it reached row 4: once the limit
                // has passed since then, it is over for the run as well.
                WaitFor([&] {
                    return std::chrono::steady_clock::now() - reached >
                           std::chrono::seconds(limit) + std::chrono::milliseconds(100);
                });
                break;
        }
        break;
    }
    // Released: a commit of the lock is a conflict for the waiting update.
    if (c.fault == Fault::LockConflict)
        holder.Commit();
    else
        holder.Rollback();
    const int code = WaitEnd(*run);
    const std::string output = test::ReadFile(f.File("run.txt"));
    EXPECT_EQ(code, c.exitCode) << output;
    EXPECT_EQ(Count(output, "statistic update error"), 0) << output;
    // A cut connection is logged once, where the run met it.
    const bool cut = c.fault == Fault::CutSource || c.fault == Fault::CutTarget || c.fault == Fault::CutConfig;
    EXPECT_EQ(Count(output, "connection shutdown"), cut ? 1 : 0) << output;

    // Clean runs finish the work.
    replicate();
    test::ExpectExactlyOnce(
        f, c.offline ? std::vector<std::string>{targetA} : std::vector<std::string>{targetA, f.fx.TargetBName()});
}

// One flipped bit in the TRANSFERID of a data package on the medium: the
// package is refused (the run fails and it stays on the medium), never taken
// under the other id; the sound copy sent again is applied once.
TEST_F(MirrocFaults, AFlippedTransferIdIsRefused) {
    ReplFaultFixture f(ReplFaultFixture::Mode::Offline);
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    f.Write(20);
    RunToEnd(f, source);
    const std::string name = f.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, 1);
    const std::string file = f.Shared() + "/mirrovanoutboundbundles_" + name + ".mvg";
    const std::string good = test::ReadFile(file);
    std::string damaged = good;
    damaged[11] = static_cast<char>(damaged[11] ^ 0x02);  // TRANSFERID 1 -> 3
    test::WriteFile(file, damaged);

    auto run = Start(f, target);
    EXPECT_EQ(WaitEnd(*run), 2);
    const std::string output = test::ReadFile(f.File("run.txt"));
    EXPECT_EQ(Count(output, "Unexpected offline package content name \"" + name + "\""), 1) << output;
    EXPECT_EQ(test::ReadFile(file), damaged);
    EXPECT_EQ(f.Applications(f.fx.TargetAName()), 0);

    test::WriteFile(file, good);
    RunToEnd(f, target);
    RunToEnd(f, source);
    test::ExpectExactlyOnce(f, {f.fx.TargetAName()});
}

// One data package of 60,000 inserts applied by OFFT runs with a maximum run
// time of one second, one run after the other: every run gets further (it
// goes on where the run before stopped, without meeting the records done
// before again) until the package is answered, however fast the machine.
TEST_F(MirrocFaults, ALargePackageAdvancesWithEveryRunOfAMaximumRunTime) {
    ReplFaultFixture f(ReplFaultFixture::Mode::Offline);
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir(), "/M:1s"};
    constexpr int kRecords = 60000;
    Exec(*f.fx.User(), Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= {}) DO BEGIN "
                              "INSERT INTO T_PK (ID,A,V) VALUES (:I,'a',GEN_ID(G_V,1)); I = I + 1; END END",
                              kRecords));
    RunToEnd(f, source);

    // The target's progress: the package received, changes applied, the
    // package answered, the answer sent.
    struct TProgress {
        int received, applied, answered, sent;
        int Sum() const { return received + applied + answered + sent; }
    };
    auto progress = [&] {
        auto db = test::ConnectAdmin(f.fx.TargetAName());
        auto count = [&](const std::string& where) {
            return std::stoi(test::Query(*db, "SELECT COUNT(*) FROM \"REPL$TRANSFER\" WHERE " + where));
        };
        return TProgress{count("STATUS='S' AND STAMP_REC IS NOT NULL"), ReplFaultFixture::Applications(*db),
                         count("STATUS='S' AND STAMP_PROC IS NOT NULL"),
                         count("STATUS='T' AND STAMP_SENT IS NOT NULL")};
    };
    TProgress before = progress();
    std::string appliedAfterEachRun;  // in the test's XML output
    for (int run = 1; before.sent == 0 && run <= kRecords / TMirrovan::kDefaultBatchSize + 4; ++run) {
        RunToEnd(f, target);
        const TProgress after = progress();
        ASSERT_GT(after.Sum(), before.Sum()) << "run " << run << "\n" << test::ReadFile(f.File("run.txt"));
        before = after;
        appliedAfterEachRun += (run > 1 ? " " : "") + std::to_string(after.applied);
    }
    RecordProperty("applied_after_each_run", appliedAfterEachRun);
    ASSERT_EQ(before.sent, 1);
    EXPECT_EQ(before.applied, kRecords);
    // No run met a record that an earlier run had applied.
    EXPECT_EQ(Count(f.Logs(), "already: it is answered as applied"), 0);

    RunToEnd(f, source);
    EXPECT_EQ(f.Differences(f.fx.TargetAName()).substr(0, 300), "");
    EXPECT_EQ(f.Duplicates(f.fx.TargetAName()), 0);
    EXPECT_EQ(f.Pending().substr(0, 300), "");
    EXPECT_EQ(f.ManualLog(), 0);
}

// The medium is an FTP account that may not rename (pyftpdlib rights
// without "f"): packages are stored under their names and travel both ways.
TEST_F(MirrocFaults, AnFtpAccountWithoutRenameRights) {
    ReplFaultFixture f(ReplFaultFixture::Mode::Offline);
    const std::filesystem::path root = f.File("ftp");
    std::filesystem::create_directories(root / "drop");
    transfer::test::TFtpTestServer server(root, f.File(""), {{{"mirro", "pw"}}, false, "elradmwMT", 0, 0, ""});
    const std::string params = "ftp.Host=127.0.0.1\nftp.Port=" + std::to_string(server.Port) +
                               "\nftp.UserName=mirro\nftp.Password=pw\nftp.Passive=1\nftp.DropOffDir=drop";
    Exec(f.fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='ftp',OFFPARAMS='" + params + "' WHERE DBID=2");
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    f.Write(20);
    RunToEnd(f, source);
    RunToEnd(f, target);
    RunToEnd(f, source);
    EXPECT_EQ(f.Differences(f.fx.TargetAName()), "");
    EXPECT_EQ(f.Applications(f.fx.TargetAName()), f.Changes());
    EXPECT_EQ(f.Pending(), "");
    EXPECT_TRUE(std::filesystem::is_empty(root / "drop"));
    // The data package and its answer were stored under their own names.
    const std::vector<std::string> events = server.Events();
    for (const char* stored : {"CMD STOR mirrovanoutboundbundles_00001_s_00001_00002_0000000001.mvg",
                               "CMD STOR mirrovanoutboundbundles_00001_t_00001_00002_0000000001.mvg"})
        EXPECT_NE(std::find(events.begin(), events.end(), stored), events.end()) << stored;
}

// The medium is an FTP server behind a slow line (16 KiB a second) and
// ftp.ReadTimeout is 1.5 seconds: the data package takes more than twice
// that to go up and to come down, moving all the while, and travels in one
// run each way.
TEST_F(MirrocFaults, APackageOverASlowFtpLineOutlastsTheReadTimeout) {
    ReplFaultFixture f(ReplFaultFixture::Mode::Offline);
    constexpr int kRate = 16 * 1024, kReadTimeoutMs = 1500;
    const std::filesystem::path root = f.File("ftp");
    std::filesystem::create_directories(root / "drop");
    transfer::test::TFtpTestServer server(root, f.File(""), {{{"mirro", "pw"}}, false, "", kRate, 0, ""});
    const std::string params = "ftp.Host=127.0.0.1\nftp.Port=" + std::to_string(server.Port) +
                               "\nftp.UserName=mirro\nftp.Password=pw\nftp.Passive=1\nftp.DropOffDir=drop" +
                               "\nftp.ReadTimeout=" + std::to_string(kReadTimeoutMs);
    Exec(f.fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='ftp',OFFPARAMS='" + params + "' WHERE DBID=2");
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    Exec(*f.fx.User(),
         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 900) DO BEGIN "
         "INSERT INTO T_PK (ID,A,V) VALUES (:I,'a slow line',GEN_ID(G_V,1)); I = I + 1; END END");
    RunToEnd(f, source);
    const std::string name = f.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, 1);
    // The package needs more than twice the timeout on the line.
    EXPECT_GT(std::filesystem::file_size(root / "drop" / ("mirrovanoutboundbundles_" + name + ".mvg")),
              2u * kRate * kReadTimeoutMs / 1000);
    RunToEnd(f, target);
    RunToEnd(f, source);
    EXPECT_EQ(Count(f.Logs(), "ftp.ReadTimeout"), 0) << f.Logs();
    EXPECT_TRUE(std::filesystem::is_empty(root / "drop"));
    test::ExpectExactlyOnce(f, {f.fx.TargetAName()});
}

INSTANTIATE_TEST_SUITE_P(Points, MirrocFaults,
                         ::testing::Values(FaultCase{"OnlineSourceCut", false, Fault::CutSource, 2},
                                           FaultCase{"OnlineTargetCut", false, Fault::CutTarget, 2},
                                           FaultCase{"OnlineConfigCut", false, Fault::CutConfig, 2},
                                           FaultCase{"OfflineTargetCut", true, Fault::CutTarget, 2},
                                           FaultCase{"OfflineConfigCut", true, Fault::CutConfig, 2},
                                           FaultCase{"OfflineLockedRow", true, Fault::LockConflict, 0},
                                           FaultCase{"OfflineMaxRunTime", true, Fault::MaxRunTime, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirro
