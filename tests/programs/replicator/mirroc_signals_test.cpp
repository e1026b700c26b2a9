// mirroc as a process stopped by SIGTERM, SIGINT or SIGHUP in the middle of
// a run: online (waiting for a target row the test holds inside a batch, and
// while the source retires a committed batch), offline on the source side
// (while it reads the log into a package, and while it retires the log
// rows that a target's answer acknowledges), offline on the target side
// (inside a batch, and between two packages) and in a synchronization. The
// run is held at that point by a row of another transaction; the signal
// comes while it waits, then the row is let go. The run acknowledges the
// signal, stops at its next step, logs why once and exits with 2 (never a
// crash); a rerun then ends with the targets equal to the source row by row,
// each change applied once, no log row left pending and nothing in the
// manual log.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/Format.h"
#include "host/ProcessStop.h"
#include "tests/engine/ExpectExactlyOnce.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Count;
using test::Exec;
using test::ReplFaultFixture;
using test::WaitEnd;
using test::WaitFor;

enum class Kind { Online, OfflineSource, OfflineTarget, Sync };
enum class Hold {
    TargetRow,     // target A's row 4, which the run changes
    SourceLogRow,  // the source's log row of the first change of the run
    AnswerLogRow,  // the same row, retired by the target's answer that the
                   // run takes in
    FirstPackage,  // target A's row 4, changed by the first of two packages
};

struct SignalCase {
    const char* name;
    Kind run;
    Hold hold;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class MirrocSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    MirrocSignals()
        : f(GetParam().run == Kind::Online || GetParam().run == Kind::Sync ? ReplFaultFixture::Mode::Online
                                                                           : ReplFaultFixture::Mode::Offline) {}

    std::vector<std::string> Args(Kind run) {
        switch (run) {
            case Kind::Online:
                return {"ONL", "/S:1", "/RO:2"};
            case Kind::OfflineSource:
                return {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
            case Kind::OfflineTarget:
                return {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
            case Kind::Sync:
                return {"SYNC", "/S:1", "/B:2"};
        }
        return {};
    }
    std::unique_ptr<test::Process> Start(std::vector<std::string> args, const std::string& out) {
        args.push_back("/I:" + f.IniFile());
        return std::make_unique<test::Process>(test::ProgramPath("mirroc"), args, f.File(out));
    }
    void RunToEnd(Kind run) {
        auto process = Start(Args(run), "clean.txt");
        EXPECT_EQ(WaitEnd(*process), 0) << test::ReadFile(f.File("clean.txt"));
    }
    // Everything logged reaches the targets: online, or a package there and
    // its answer back.
    void Replicate() {
        if (GetParam().run == Kind::Online || GetParam().run == Kind::Sync) {
            RunToEnd(Kind::Online);
            return;
        }
        RunToEnd(Kind::OfflineSource);
        RunToEnd(Kind::OfflineTarget);
        RunToEnd(Kind::OfflineSource);
    }
    // Every row changes (T_PK 1..5, T_NOKEY 1) and a T_NOKEY row comes.
    void ChangeEveryRow(const std::string& value) {
        auto user = f.fx.User();
        for (int id = 1; id <= 5; ++id)
            Exec(*user, Format("UPDATE T_PK SET A='{}',V=GEN_ID(G_V,1) WHERE ID={}", value, id));
        Exec(*user, Format("UPDATE T_NOKEY SET A='{}',V=GEN_ID(G_V,1) WHERE K=1", value));
    }
    ReplFaultFixture f;
};

TEST_P(MirrocSignals, StopCleanlyAndTheRerunAppliesTheRestOnce) {
    const SignalCase& c = GetParam();
    const std::string targetA = f.fx.TargetAName();

    // Round 1: rows 1..5 reach the targets.
    {
        auto user = f.fx.User();
        for (int id = 1; id <= 5; ++id)
            Exec(*user, Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'a',GEN_ID(G_V,1))", id));
        Exec(*user, "INSERT INTO T_NOKEY (K,A,V) VALUES (1,'a',GEN_ID(G_V,1))");
    }
    Replicate();

    // Round 2: the work of the run that is stopped.
    std::vector<std::string> args = Args(c.run);
    if (c.run == Kind::Sync) {
        // Target A changed behind the replicator's back; the synchronization
        // repairs rows 2 and 4.
        Exec(*test::ConnectAdmin(targetA), "UPDATE T_PK SET A='x' WHERE ID IN (2,4)");
        Exec(f.fx.Config(), "UPDATE RELATIONS SET SYNCACTIONS='36' WHERE RELATIONID=1");
    } else {
        ChangeEveryRow("b");
        if (c.run == Kind::OfflineTarget || c.hold == Hold::AnswerLogRow) RunToEnd(Kind::OfflineSource);
        if (c.hold == Hold::AnswerLogRow) RunToEnd(Kind::OfflineTarget);
        if (c.hold == Hold::FirstPackage) {
            ChangeEveryRow("c");
            RunToEnd(Kind::OfflineSource);
        }
    }
    // Online: batches of two, so that the stop comes with changes left to do
    // (a run that has read every change finishes).
    if (c.run == Kind::Online) args.push_back("/BS:2");

    std::unique_ptr<test::THeldRow> holder;
    std::string heldAt = targetA, waitingOn = "T_PK";
    if (c.hold == Hold::SourceLogRow || c.hold == Hold::AnswerLogRow) {
        heldAt = f.fx.SourceName();
        // The answer is retired by a block over the list of its log rows,
        // which answers how many rows it updated.
        waitingOn = c.hold == Hold::AnswerLogRow ? "LOG_UPDATED" : "REPL$LOG";
        holder = std::make_unique<test::THeldRow>(
            heldAt, "SELECT SEQID FROM \"REPL$LOG\" WHERE SEQID=(SELECT MIN(SEQID) FROM \"REPL$LOG\") WITH LOCK");
    } else {
        holder = std::make_unique<test::THeldRow>(targetA, "SELECT ID FROM T_PK WHERE ID=4 WITH LOCK");
    }

    auto run = Start(args, "run.txt");
    // Whatever way the case ends, the row is let go before the run is waited
    // for: a failed check must not leave the run blocked on it for good.
    struct TReleaseFirst {
        std::unique_ptr<test::THeldRow>& held;
        ~TReleaseFirst() { held.reset(); }
    } releaseFirst{holder};
    ASSERT_TRUE(WaitFor([&] { return ReplFaultFixture::ProcessWaits(heldAt, run->Pid(), waitingOn) || run->Ended(); }))
        << test::ReadFile(f.File("run.txt"));
    ASSERT_FALSE(run->Ended()) << test::ReadFile(f.File("run.txt"));
    ASSERT_EQ(::kill(run->Pid(), c.signal), 0);
    const std::string acknowledged = Format("Signal {} received", SignalName(c.signal));
    ASSERT_TRUE(WaitFor([&] { return Count(test::ReadFile(f.File("run.txt")), acknowledged) > 0 || run->Ended(); }))
        << test::ReadFile(f.File("run.txt"));
    holder->Rollback();

    const int code = WaitEnd(*run);
    const std::string output = test::ReadFile(f.File("run.txt"));
    EXPECT_EQ(code, 2) << output;
    EXPECT_EQ(Count(output, acknowledged), 1) << output;
    EXPECT_EQ(Count(output, "Run stopped by signal " + SignalName(c.signal)), 1) << output;
    EXPECT_EQ(Count(f.Logs(), "Run stopped by signal " + SignalName(c.signal)), 1) << f.Logs();

    // The rerun finishes the work.
    if (c.run == Kind::Sync) {
        RunToEnd(Kind::Sync);
        auto source = test::ConnectAdmin(f.fx.SourceName());
        const char* rows = "SELECT ID||'|'||COALESCE(A,'')||'|'||COALESCE(V,'') FROM T_PK ORDER BY ID";
        EXPECT_EQ(test::Rows(*test::ConnectAdmin(targetA), rows), test::Rows(*source, rows));
        return;
    }
    Replicate();
    test::ExpectExactlyOnce(f, c.run == Kind::Online ? std::vector<std::string>{targetA, f.fx.TargetBName()}
                                                     : std::vector<std::string>{targetA});
}

INSTANTIATE_TEST_SUITE_P(
    Moments, MirrocSignals,
    ::testing::Values(SignalCase{"OnlineWaitingInABatch", Kind::Online, Hold::TargetRow, SIGTERM},
                      SignalCase{"OnlineRetiringABatch", Kind::Online, Hold::SourceLogRow, SIGINT},
                      SignalCase{"OfflineSourceReadingTheLog", Kind::OfflineSource, Hold::SourceLogRow, SIGTERM},
                      SignalCase{"OfflineSourceTakingAnAnswer", Kind::OfflineSource, Hold::AnswerLogRow, SIGINT},
                      SignalCase{"OfflineTargetWaitingInABatch", Kind::OfflineTarget, Hold::TargetRow, SIGINT},
                      SignalCase{"OfflineTargetBetweenPackages", Kind::OfflineTarget, Hold::FirstPackage, SIGTERM},
                      SignalCase{"OfflineTargetHangUp", Kind::OfflineTarget, Hold::TargetRow, SIGHUP},
                      SignalCase{"SyncWaiting", Kind::Sync, Hold::TargetRow, SIGTERM},
                      SignalCase{"SyncInterrupted", Kind::Sync, Hold::TargetRow, SIGINT}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirro
