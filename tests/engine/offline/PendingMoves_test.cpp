// A package build of more log rows than one LOG_DELETE statement takes:
// every written record's bits move to pending, list after list, while the
// build reads on; a row whose LOG_DELETE fails in a later list is the one
// logged, and the build then marks nothing. The mover alone, in the
// background or not, moves the lists in order and a failing one row by row,
// and leaves every row as LOG_DELETE with action type 1 leaves its twin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/retire/PendingMoves.h"
#include "tests/engine/LogMaskTwins.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;
using test::Query;

constexpr int kRows = 1300;  // three lists of LOG_DELETE calls

void InsertItems(OfflineFixture& o) {
    Exec(*o.fx.User(), Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= {}) DO BEGIN "
                              "INSERT INTO ITEMS VALUES (:I, 'item ' || :I, :I); I = I + 1; END END",
                              kRows));
}

// Log rows by DBMASK/DBMASK_PENDING: "<masks>:<count>", ';' between them.
std::string MaskCounts(OfflineFixture& o) {
    return Query(*test::ConnectAdmin(o.fx.SourceName()),
                 "SELECT COALESCE(LIST(M || ':' || C, ';'), '') FROM (SELECT DBMASK || '/' || DBMASK_PENDING AS M, "
                 "COUNT(*) AS C "
                 "FROM \"REPL$LOG\" GROUP BY 1 ORDER BY 1)");
}

TEST(PendingMoves, EveryWrittenRecordBecomesPending) {
    OfflineFixture o;
    InsertItems(o);
    o.SourceRun();
    EXPECT_EQ(MaskCounts(o), Format("0/1:{}", kRows));
    EXPECT_EQ(o.Logged(Format("Processed: {} record(s) in 1 relation(s)", kRows)), 1);
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
    o.TargetRun();
    o.SourceRun();
    EXPECT_EQ(MaskCounts(o), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

// The 701st log row (one of the second list) cannot be updated; its SEQID.
std::string StuckRow(OfflineFixture& o) {
    auto source = test::ConnectAdmin(o.fx.SourceName());
    const std::string stuck = Query(*source, "SELECT MIN(SEQID) + 700 FROM \"REPL$LOG\"");
    Exec(*source, "CREATE EXCEPTION E_STUCK 'stuck'");
    Exec(*source, "CREATE TRIGGER LOG_STUCK FOR \"REPL$LOG\" BEFORE UPDATE AS BEGIN IF (OLD.SEQID=" + stuck +
                      ") THEN EXCEPTION E_STUCK; END");
    Exec(*source, "GRANT USAGE ON EXCEPTION E_STUCK TO TRIGGER LOG_STUCK");
    return stuck;
}

// In the background or not, the lists are moved in order, and the one
// with the stuck row is called row by row up to it.
TEST(PendingMoves, ListsMoveInOrderInTheBackgroundOrNot) {
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        OfflineFixture o;
        InsertItems(o);
        const std::string stuck = StuckRow(o);
        TMirrovan& m = o.fx.Replicator();
        TIBDatabase db;
        std::string prefix;
        m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
        {
            TDefaultTransactionScope transaction(m, db);
            TPendingMoves pending(m, db, prefix, 1, 1, background);
            const std::vector<std::string> seqIds =
                test::Rows(*test::ConnectAdmin(o.fx.SourceName()), "SELECT SEQID FROM \"REPL$LOG\" ORDER BY SEQID");
            // The error comes with the list after it, or at the end.
            EXPECT_THROW(
                {
                    for (const std::string& seqId : seqIds) pending.Add(std::stoi(seqId));
                    pending.Finish();
                },
                std::exception);
            transaction.Commit();
        }
        const std::vector<std::string> errors = o.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("SeqId: " + stuck), std::string::npos) << errors[0];
        EXPECT_EQ(MaskCounts(o), Format("0/1:700;1/0:{}", kRows - 700));
    }
}

TEST(PendingMoves, ARowThatCannotBePendingEndsTheBuild) {
    OfflineFixture o;
    InsertItems(o);
    auto source = test::ConnectAdmin(o.fx.SourceName());
    const std::string stuck = StuckRow(o);
    EXPECT_THROW(o.SourceRun(), std::exception);
    const std::vector<std::string> errors = o.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Offline replication error:"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("SeqId: " + stuck), std::string::npos) << errors[0];
    // Nothing of the build stays: no row is pending, no package was made.
    EXPECT_EQ(MaskCounts(o), Format("1/0:{}", kRows));
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$TRANSFER\""), "0");

    Exec(*source, "DROP TRIGGER LOG_STUCK");
    o.SourceRun();
    o.TargetRun();
    o.SourceRun();
    EXPECT_EQ(MaskCounts(o), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

// Rows of every kind of masks, each with a twin: the mover moves the first
// of each pair, LOG_DELETE (action type 1) the second; the pairs end alike
// (a row with no bit left is gone from both).
TEST(PendingMoves, RowsEndAsLogDeleteLeavesThem) {
    OfflineFixture o;
    const test::LogMaskTwins twins(o.fx, "ITEMS", "(:I, 'item ' || :I, :I)",
                                   {{1, 0}, {3, 0}, {1, 2}, {2, 0}, {2, 1}, {0, 1}, {0, 0}, {5, 4}, {-1, 0}, {-2, 1}});
    TMirrovan& m = o.fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    {
        TDefaultTransactionScope transaction(m, db);
        TPendingMoves pending(m, db, prefix, 1, 1, false);
        for (size_t i = 0; i < twins.Size(); ++i) {
            pending.Add(twins.Row(i));
            m.CallLogDelete(db, prefix, 1, twins.Twin(i), 1, 1, std::string(), nullptr);
        }
        pending.Finish();
        transaction.Commit();
    }
    twins.ExpectAlike();
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirro
