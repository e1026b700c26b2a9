// mirroc as a process against an application that writes into the source
// while runs go on, runs killed (kill -9) in the middle and runs started
// together: every case ends with the targets equal to the source, each
// change applied once (the targets' audit trigger counts the applications)
// and the source's log empty.
#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace mirro
