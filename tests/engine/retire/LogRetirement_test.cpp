// The forms of TLogRetirement leave every row as LOG_DELETE leaves its twin
// (LogMaskTwins.h): a list of served rows retired in one statement, with the
// totals of the RESULTs LOG_DELETE answers for the twins; the answered
// records retired many to a statement as the one-by-one retirement leaves
// them (the target's pending bits read, then LOG_DELETE with action 0), rows
// of every kind of masks, counted as served or skipped; a row that is gone
// is skipped. (The moves to pending: PendingMoves_test.)
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/retire/LogRetirement.h"
#include "tests/engine/LogMaskTwins.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;
using test::Query;

TEST(LogRetirement, ServedRowsEndAsLogDeleteLeavesThem) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    fx.Install();
    // DBMASK/DBMASK_PENDING of each pair; the target's bit is 2.
    const test::LogMaskTwins twins(fx, "T", "(:I, 'v')",
                                   {{2, 0},
                                    {3, 0},
                                    {2, 1},
                                    {1, 0},
                                    {1, 2},
                                    {0, 2},
                                    {0, 0},
                                    {6, 6},
                                    {-1, 0},
                                    {-2, 2},
                                    {2, -1},
                                    {4, 1},
                                    {0, 1},
                                    {-2147483647 - 1, 2}});
    TMirrovan& m = fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TRetireTotals listed, twinTotals;
    {
        TDefaultTransactionScope transaction(m, db);
        std::vector<int32_t> list;
        for (size_t i = 0; i < twins.Size(); ++i) {
            list.push_back(twins.Row(i));
            const int32_t result = m.CallLogDelete(db, prefix, 1, twins.Twin(i), 2, 0, std::string(), nullptr);
            twinTotals.LogUpdated += (result & 15) == 1;
            twinTotals.LogDeleted += (result & 15) == 2;
        }
        // A row that is not there is passed over by both.
        list.push_back(999999);
        EXPECT_EQ(m.CallLogDelete(db, prefix, 1, 999998, 2, 0, std::string(), nullptr), 0);
        listed = TLogRetirement(db, prefix, TLogRetirement::TForm::Served).Retire(1, list, 2);
        transaction.Commit();
    }
    twins.ExpectAlike();
    EXPECT_EQ(listed.LogUpdated, twinTotals.LogUpdated);
    EXPECT_EQ(listed.LogDeleted, twinTotals.LogDeleted);
    EXPECT_GT(twinTotals.LogUpdated, 0);
    EXPECT_GT(twinTotals.LogDeleted, 0);
    EXPECT_EQ(listed.ManUpdated + listed.ManInserted, 0);
}

TEST(LogRetirement, AnsweredRowsEndAsLogDeleteLeavesThem) {
    OfflineFixture o;
    // DBMASK/DBMASK_PENDING; the target's bit is 1.
    const test::LogMaskTwins twins(
        o.fx, "ITEMS", "(:I, 'item ' || :I, :I)",
        {{0, 1}, {2, 1}, {0, 3}, {1, 1}, {1, 0}, {3, 1}, {0, 0}, {4, 5}, {-1, 1}, {0, -1}, {2, 0}});
    TMirrovan& m = o.fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TRetireTotals totals;
    int served = 0;
    {
        TDefaultTransactionScope transaction(m, db);
        std::vector<int32_t> batch;
        for (size_t i = 0; i < twins.Size(); ++i) {
            batch.push_back(twins.Row(i));
            // The twin: its pending bits of the target, then LOG_DELETE.
            const int bits = twins.Masks(i).second & 1;
            if (bits != 0) {
                m.CallLogDelete(db, prefix, 1, twins.Twin(i), bits, 0, std::string(), nullptr);
                ++served;
            }
        }
        // A row that is not there.
        batch.push_back(twins.Twin(twins.Size() - 1) + 1000);
        TLogRetirement answers(db, prefix, TLogRetirement::TForm::Answered);
        totals = answers.Retire(1, batch, 1);
        transaction.Commit();
    }
    EXPECT_EQ(totals.LogUpdated + totals.LogDeleted, served);
    EXPECT_EQ(totals.Skipped, static_cast<int>(twins.Size()) + 1 - served);
    // A row that is gone takes its logged values along.
    twins.ExpectAlike();
}

}  // namespace
}  // namespace mirro
