// mirroc as a process against an application that writes into the source
// while runs go on, runs killed (kill -9) in the middle and runs started
// together: every case ends with the targets equal to the source, each
// change applied once (the targets' audit trigger counts the applications)
// and the source's log empty.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "tests/engine/ReplFaultFixture.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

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

void ExpectExactlyOnce(ReplFaultFixture& f, const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        EXPECT_EQ(f.Differences(target), "") << target;
        EXPECT_EQ(f.Duplicates(target), 0) << target;
        EXPECT_EQ(f.Applications(target), f.Changes()) << target;
    }
    EXPECT_EQ(f.Pending(), "");
    EXPECT_EQ(f.ManualLog(), 0);
}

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

// Starts mirroc and kills it (kill -9) once the target has recorded at least
// applications changes; a run that ends before is left alone.
void KillWhenApplied(ReplFaultFixture& f, const std::vector<std::string>& args, const std::string& target,
                     int applications) {
    auto watcher = test::ConnectAdmin(target);
    auto process = Start(f, args, "killed.txt");
    const int pid = process->Pid();
    while (!process->Ended()) {
        if (ReplFaultFixture::Applications(*watcher) >= applications) {
            process->Kill();
            f.AwaitAttachmentsGone(pid);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Online runs killed at several points while an application writes; the
// runs after them apply nothing twice (tables with and without a key).
TEST(MirrocExactlyOnce, OnlineRunsKilledInTheMiddle) {
    ReplFaultFixture f;
    f.Write(60);
    f.StartWriters(2, 40, 20);
    const int base = f.Applications(f.fx.TargetAName());
    for (int point : {1, 6, 12, 20, 30, 40, 50, 60}) KillWhenApplied(f, kOnline, f.fx.TargetAName(), base + point);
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
