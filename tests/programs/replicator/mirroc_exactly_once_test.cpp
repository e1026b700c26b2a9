// mirroc as a process against an application that writes into the source
// while runs go on, runs killed (kill -9) in the middle and runs started
// together: every case ends with the targets equal to the source, each
// change applied once (the targets' audit trigger counts the applications)
// and the source's log empty.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/ExpectExactlyOnce.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::ExpectExactlyOnce;
using test::ReplFaultFixture;

std::unique_ptr<test::Process> Start(ReplFaultFixture& f, std::vector<std::string> args, const std::string& out) {
    args.push_back("/I:" + f.IniFile());
    return std::make_unique<test::Process>(test::ProgramPath("mirroc"), args, f.File(out));
}

// One run to its end; its exit code.
int RunToEnd(ReplFaultFixture& f, const std::vector<std::string>& args) {
    auto process = Start(f, args, "run.txt");
    const int code = process->Wait();
    EXPECT_EQ(code, 0) << test::ReadFile(f.File("run.txt")) << f.Logs();
    return code;
}

const std::vector<std::string> kOnline = {"ONL", "/S:1"};

// Runs follow each other while three writers commit small transactions; the
// log read by one run misses nothing that commits while it reads.
TEST(MirrocExactlyOnce, RunsWhileTheApplicationWrites) {
    ReplFaultFixture f;
    f.StartWriters(3, 40, 20);
    int runs = 0;
    while (f.Writing() || runs < 2) {
        RunToEnd(f, kOnline);
        ++runs;
    }
    f.StopWriters();
    EXPECT_EQ(f.WriterError(), "");
    RunToEnd(f, kOnline);
    EXPECT_GT(f.Changes(), 80);
    ExpectExactlyOnce(f, {f.fx.TargetAName(), f.fx.TargetBName()});
}

// Starts mirroc and kills it (kill -9) once the target has met at least
// applications changes, counting those of the run's open batch that are not
// committed yet; a run that ends before is left alone.
void KillWhenApplied(ReplFaultFixture& f, const std::vector<std::string>& args, const std::string& target,
                     int applications) {
    auto watcher = test::ConnectAdmin(target);
    const int committed = ReplFaultFixture::Applications(*watcher);
    auto process = Start(f, args, "killed.txt");
    const int pid = process->Pid();
    while (!process->Ended()) {
        if (committed + ReplFaultFixture::ApplicationsInProgress(target, pid) >= applications) {
            process->Kill();
            f.AwaitAttachmentsGone(pid);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Online runs killed at several points while an application writes; the
// runs after them apply nothing twice (tables with and without a key). Every
// other run takes batches of four, so that it is killed while the source
// retires a committed batch on the side and the next batch is applied.
TEST(MirrocExactlyOnce, OnlineRunsKilledInTheMiddle) {
    ReplFaultFixture f;
    f.Write(60);
    f.StartWriters(2, 40, 20);
    const int base = f.Applications(f.fx.TargetAName());
    std::vector<std::string> smallBatches = kOnline;
    smallBatches.push_back("/BS:4");
    bool small = false;
    for (int point : {1, 6, 12, 20, 30, 40, 50, 60}) {
        KillWhenApplied(f, small ? smallBatches : kOnline, f.fx.TargetAName(), base + point);
        small = !small;
    }
    f.StopWriters();
    EXPECT_EQ(f.WriterError(), "");
    RunToEnd(f, kOnline);
    ExpectExactlyOnce(f, {f.fx.TargetAName(), f.fx.TargetBName()});
}

// Offline applies (OFFT) killed at several points of one package; the
// reruns answer what the killed ones applied without applying it again.
TEST(MirrocExactlyOnce, OfflineAppliesKilledInTheMiddle) {
    ReplFaultFixture f(ReplFaultFixture::Mode::Offline);
    f.Write(80);
    const std::vector<std::string> source = {"OFFS", "/S:1", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    RunToEnd(f, source);
    for (int point : {1, 20, 60}) KillWhenApplied(f, target, f.fx.TargetAName(), point);
    RunToEnd(f, target);
    RunToEnd(f, source);
    ExpectExactlyOnce(f, {f.fx.TargetAName()});
}

// Offline applies killed while they wait inside a batch: another transaction
// holds an uncommitted row at the target with the key of an insert in the
// middle of the package. Killed once with the whole package in one batch
// (nothing of it committed) and once in batches of 8 (killed after batches
// were committed); the reruns apply every change once.
TEST(MirrocExactlyOnce, OfflineAppliesKilledInsideABatch) {
    ReplFaultFixture f(ReplFaultFixture::Mode::Offline);
    f.Write(30);
    const int before = f.Changes();  // the changes logged before the held insert
    test::Exec(*f.fx.User(), "INSERT INTO T_PK (ID,A,V) VALUES (1000,'held',GEN_ID(G_V,1))");
    f.Write(30, 2);
    const std::string targetA = f.fx.TargetAName();
    const std::vector<std::string> source = {"OFFS", "/S:1", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    RunToEnd(f, source);

    test::THeldRow holder(targetA, "INSERT INTO T_PK (ID,A,V) VALUES (1000,'holder',0)");

    // Killed once every change before the held insert is applied: the run
    // waits for the holder then.
    auto killWhenWaiting = [&](std::vector<std::string> args) {
        auto run = Start(f, args, "killed.txt");
        const int pid = run->Pid();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReplFaultFixture::ApplicationsInProgress(targetA, pid) < before && !run->Ended() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(run->Ended()) << test::ReadFile(f.File("killed.txt"));
        run->Kill();
        f.AwaitAttachmentsGone(pid);
    };
    killWhenWaiting(target);
    EXPECT_EQ(f.Applications(targetA), 0);
    std::vector<std::string> smallBatches = target;
    smallBatches.push_back("/BS:8");
    killWhenWaiting(smallBatches);
    const int committed = f.Applications(targetA);
    EXPECT_GT(committed, before - 8);
    EXPECT_LT(committed, f.Changes());
    holder.Rollback();

    RunToEnd(f, target);
    RunToEnd(f, source);
    ExpectExactlyOnce(f, {targetA});
}

// Two online runs of the same task started together.
TEST(MirrocExactlyOnce, TwoRunsStartedTogether) {
    ReplFaultFixture f;
    f.Write(60);
    {
        auto first = Start(f, kOnline, "first.txt");
        auto second = Start(f, kOnline, "second.txt");
        EXPECT_EQ(first->Wait(), 0);
        EXPECT_EQ(second->Wait(), 0);
    }
    RunToEnd(f, kOnline);
    ExpectExactlyOnce(f, {f.fx.TargetAName(), f.fx.TargetBName()});
    // Neither run met the other's changes at a target.
    EXPECT_EQ(f.Logs().find("Database error"), std::string::npos) << f.Logs();
}

}  // namespace
}  // namespace mirro
