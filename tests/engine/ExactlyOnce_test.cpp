// The online run on the live server under concurrent commits and transient
// target errors: what commits while a run reads is the next run's, a change
// that keeps its bit stops its target's part of the run, and every change
// reaches every target once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/Format.h"
#include "engine/RunLock.h"
#include "tests/engine/ReplFaultFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::ReplFaultFixture;

void ExpectExactlyOnce(ReplFaultFixture& f) {
    for (const std::string& target : {f.fx.TargetAName(), f.fx.TargetBName()}) {
        EXPECT_EQ(f.Differences(target), "") << target;
        EXPECT_EQ(f.Applications(target), f.Changes()) << target;
    }
    EXPECT_EQ(f.Pending(), "");
}

TEST(ExactlyOnce, ChangesCommittedWhileARunReadsAreTheNextRuns) {
    ReplFaultFixture f;
    f.Write(20);
    auto source = test::ConnectAdmin(f.fx.SourceName());
    const std::string before = Query(*source, "SELECT MAX(SEQID) FROM \"REPL$LOG\"");

    // After every row the run serves, the application commits another
    // transaction.
    auto user = f.fx.User();
    int written = 0;
    f.fx.Replicator().OnUpdateStatus = [&](TMirrovan&, uint32_t, uint32_t count) {
        if (count == 0 || written >= 15) return;
        Exec(*user, Format("UPDATE T_PK SET A='late{}',V=GEN_ID(G_V,1) WHERE ID={}", written, 1 + written % 3));
        Exec(*user, Format("INSERT INTO T_NOKEY (K,A,V) VALUES ({},'late',GEN_ID(G_V,1))", 100 + written));
        ++written;
    };
    f.fx.Run(0);
    f.fx.Replicator().OnUpdateStatus = nullptr;
    ASSERT_GT(written, 5);

    // The run served exactly the rows that were there when it began.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\" WHERE SEQID<=" + before), "0");
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\" WHERE DBMASK<>3"), "0");
    EXPECT_NE(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\""), "0");
    f.fx.Run(0);
    ExpectExactlyOnce(f);
}

TEST(ExactlyOnce, AChangeThatKeepsItsBitStopsItsTargetForTheRun) {
    ReplFaultFixture f;
    auto user = f.fx.User();
    for (int id = 1; id <= 3; ++id)
        Exec(*user, Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'new',GEN_ID(G_V,1))", id));
    f.fx.Run(0);

    // Target A's row 2 is locked by another transaction; the run waits for it
    // and meets an update conflict when that transaction commits.
    test::THeldRow lock(f.fx.TargetAName(), "SELECT ID FROM T_PK WHERE ID=2 WITH LOCK");
    for (const char* change :
         {"UPDATE T_PK SET A='first',V=GEN_ID(G_V,1) WHERE ID=1", "UPDATE T_PK SET A='old',V=GEN_ID(G_V,1) WHERE ID=2",
          "UPDATE T_PK SET A='third',V=GEN_ID(G_V,1) WHERE ID=3",
          "UPDATE T_PK SET A='newer',V=GEN_ID(G_V,1) WHERE ID=2"})
        Exec(*user, change);
    std::thread release([&] {
        // Once row 1's change is applied (in the run's open batch), the run's
        // next statement on T_PK is the update of row 2, which waits for the
        // lock: then the lock ends. A block of changes that waits is cancelled
        // first, so that the update of row 2 waits by itself.
        auto watcher = test::ConnectAdmin(f.fx.TargetAName());
        for (;;) {
            if (!ReplFaultFixture::CancelBlocks(*watcher, "T_PK") &&
                ReplFaultFixture::ApplicationsInProgress(f.fx.TargetAName(), 0) >= 1 &&
                ReplFaultFixture::StatementWaits(*watcher, "T_PK") && !ReplFaultFixture::CancelBlocks(*watcher, "T_PK"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        lock.Commit();
    });
    f.fx.Run(0);
    release.join();

    // Target B got everything; target A the change before the conflict only.
    EXPECT_EQ(f.Differences(f.fx.TargetBName()), "");
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(f.fx.TargetAName()), "SELECT ID||A FROM T_PK ORDER BY ID"),
              (std::vector<std::string>{"1first", "2new", "3new"}));
    EXPECT_EQ(test::ReplRunFixture::Count(f.fx.dbLog, "Target \"db2\": changes after #"), 1);
    // Handed to target A: the change of row 1 and the one that failed.
    EXPECT_EQ(test::ReplRunFixture::Count(f.fx.replLog, "DB: \"db2\" I: 0/0  U: 1/2  D: 0/0"), 1);
    f.fx.Run(0);
    ExpectExactlyOnce(f);
}

// The source cannot retire one applied change (its LOG_DELETE fails): the
// change keeps its bits, and the next run finds it held by both targets and
// only retires it. Its target stops there: with small batches, retired on a
// second connection while the next batch is applied, that next batch is left
// for the next run as well, as it would be had it waited for the retirement.
TEST(ExactlyOnce, AChangeTheTargetHoldsIsNotAppliedAgain) {
    for (int batchSize : {TMirrovan::kDefaultBatchSize, 2}) {
        SCOPED_TRACE(batchSize);
        ReplFaultFixture f;
        f.fx.Replicator().BatchSize = batchSize;
        f.Write(12);
        auto source = test::ConnectAdmin(f.fx.SourceName());
        const std::string stuck = Query(*source, "SELECT MIN(SEQID) FROM \"REPL$LOG\" WHERE RELATIONID=2");
        Exec(*source, "CREATE EXCEPTION E_STUCK 'stuck'");
        Exec(*source,
             "CREATE TRIGGER LOG_STUCK FOR \"REPL$LOG\" BEFORE UPDATE OR DELETE AS BEGIN "
             "IF (OLD.SEQID=" +
                 stuck + ") THEN EXCEPTION E_STUCK; END");
        // Only the stuck row fails, whoever retires the rows.
        Exec(*source, "GRANT USAGE ON EXCEPTION E_STUCK TO TRIGGER LOG_STUCK");
        const int later = std::stoi(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\" WHERE SEQID>" + stuck));
        ASSERT_GT(later, 3);
        // Every row goes to both targets, so each target's batches start at
        // the same rows: the stuck row's batch ends the target's run.
        const int before = std::stoi(Query(*source, "SELECT COUNT(*) FROM \"REPL$LOG\" WHERE SEQID<" + stuck));
        const int restOfBatch = std::min(later, batchSize - 1 - before % batchSize);
        f.fx.Run(0);
        EXPECT_EQ(test::ReplRunFixture::Count(f.fx.dbLog, "changes after #" + stuck + " are left for the next run"), 2);
        // Both targets hold the change, not retired at the source.
        for (const std::string& target : {f.fx.TargetAName(), f.fx.TargetBName()})
            EXPECT_EQ(Query(*test::ConnectAdmin(target), "SELECT LIST(SEQID) FROM \"REPL$APPLIED\""), stuck);
        // After the stuck change, each target went as far as the end of its
        // batch.
        for (int bit : {1, 2}) {
            const int kept = std::stoi(Query(
                *source,
                Format("SELECT COUNT(*) FROM \"REPL$LOG\" WHERE SEQID>{} AND BIN_AND(DBMASK,{})<>0", stuck, bit)));
            EXPECT_EQ(later - kept, restOfBatch) << bit;
        }
        // What the summaries count as handed is what the targets were given.
        EXPECT_EQ(test::ReplRunFixture::Count(f.fx.replLog, "DB: "), 2);
        for (const std::string& line : f.fx.replLog.Lines) {
            if (line.find("DB: ") == std::string::npos) continue;
            int insApplied = 0, insHanded = 0, updApplied = 0, updHanded = 0, delApplied = 0, delHanded = 0;
            ASSERT_EQ(std::sscanf(line.substr(line.find(" I: ")).c_str(), " I: %d/%d  U: %d/%d  D: %d/%d", &insApplied,
                                  &insHanded, &updApplied, &updHanded, &delApplied, &delHanded),
                      6)
                << line;
            EXPECT_EQ(insApplied + updApplied + delApplied, insHanded + updHanded + delHanded) << line;
        }

        Exec(*source, "DROP TRIGGER LOG_STUCK");
        f.fx.Run(0);
        EXPECT_EQ(test::ReplRunFixture::Count(f.fx.dbLog, "holds change #" + stuck + " already"), 2);
        ExpectExactlyOnce(f);
        // The entries went with the log rows.
        for (const std::string& target : {f.fx.TargetAName(), f.fx.TargetBName()})
            EXPECT_EQ(Query(*test::ConnectAdmin(target), "SELECT COUNT(*) FROM \"REPL$APPLIED\""), "0");
    }
}

// The second source connection, which retires committed batches beside the
// apply, is cut in the middle of a run: the batch it was given, and every
// later one, is retired on the run's own connection. Nothing is lost or
// applied twice, and the run ends without an error.
TEST(ExactlyOnce, ACutRetirementConnectionLeavesTheRetiringToTheRun) {
    ReplFaultFixture f;
    f.fx.Replicator().BatchSize = 2;
    auto user = f.fx.User();
    for (int id = 1; id <= 6; ++id)
        Exec(*user, Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'new',GEN_ID(G_V,1))", id));
    f.fx.Run(0);

    // Target A's row 5 is locked: the run waits for it with batches retired
    // beside it; meanwhile the second connection is cut, then the lock ends.
    test::THeldRow lock(f.fx.TargetAName(), "SELECT ID FROM T_PK WHERE ID=5 WITH LOCK");
    for (int id = 1; id <= 6; ++id) Exec(*user, Format("UPDATE T_PK SET A='changed',V=GEN_ID(G_V,1) WHERE ID={}", id));
    std::string cut;
    std::thread release([&] {
        auto watcher = test::ConnectAdmin(f.fx.TargetAName());
        while (!ReplFaultFixture::StatementWaits(*watcher, "T_PK"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The run's attachments to the source: its own, then the second.
        auto source = test::ConnectAdmin(f.fx.SourceName());
        const std::string user = "'" + f.fx.ReplUser() + "'";
        cut = Query(*source, "SELECT LIST(MON$ATTACHMENT_ID) FROM MON$ATTACHMENTS WHERE MON$USER=" + user);
        Exec(*source,
             "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=(SELECT MAX(MON$ATTACHMENT_ID) FROM "
             "MON$ATTACHMENTS WHERE MON$USER=" +
                 user + ")");
        lock.Rollback();
    });
    f.fx.Run(0);
    release.join();

    EXPECT_EQ(std::count(cut.begin(), cut.end(), ','), 1) << cut;
    for (const std::string& line : f.fx.dbLog.Lines) EXPECT_NE(line.substr(0, 2), "3|") << line;
    ExpectExactlyOnce(f);
}

// A target that another run serves (its lock held) is skipped and keeps its
// bits; the other target is served.
TEST(ExactlyOnce, ATargetAnotherRunServesIsSkipped) {
    ReplFaultFixture f;
    f.Write(10);
    {
        auto other = test::ConnectAdmin(f.fx.SourceName());
        TRunLock lock(f.fx.Replicator(), *other, "REPL$");
        ASSERT_TRUE(lock.Acquire(1, 1, test::ReplRunFixture::kTargetA));
        f.fx.Run(0);
        EXPECT_EQ(test::ReplRunFixture::Count(f.fx.replLog,
                                              "Target \"db2\" (SchemaId: 1, GroupId: 1, DBId: 2) is "
                                              "served by another run now: skipped"),
                  1);
        EXPECT_EQ(f.Differences(f.fx.TargetBName()), "");
        EXPECT_EQ(f.Applications(f.fx.TargetAName()), 0);
        EXPECT_EQ(Query(*test::ConnectAdmin(f.fx.SourceName()), "SELECT COUNT(*) FROM \"REPL$LOG\" WHERE DBMASK<>1"),
                  "0");
    }
    f.fx.Run(0);
    ExpectExactlyOnce(f);
}

}  // namespace
}  // namespace mirro
