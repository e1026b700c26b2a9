// The answered records retired many to a statement end as the one-by-one
// retirement leaves them (the target's pending bits read, then LOG_DELETE
// with action 0): rows of every kind of masks, each with a twin, counted as
// served or skipped; a row that is gone is skipped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/retire/AnswerBatch.h"
#include "engine/offline/OfflineFiles.h"
#include "tests/engine/LogMaskTwins.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;
using test::Query;

TEST(AnswerBatch, RowsEndAsLogDeleteLeavesThem) {
    OfflineFixture o;
    // DBMASK/DBMASK_PENDING; the target's bit is 1.
    const test::LogMaskTwins twins(o.fx, "ITEMS", "(:I, 'item ' || :I, :I)",
                                   {{0, 1}, {2, 1}, {0, 3}, {1, 1}, {1, 0}, {3, 1}, {0, 0}, {4, 5}, {-1, 1}, {0, -1},
                                    {2, 0}});
    TMirrovan& m = o.fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TAnswerBatch::TTotals totals;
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
        TAnswerBatch answers(db, prefix);
        totals = answers.Retire(1, batch, 1);
        transaction.Commit();
    }
    EXPECT_EQ(totals.Served, served);
    EXPECT_EQ(totals.Skipped, static_cast<int>(twins.Size()) + 1 - served);
    // A row that is gone takes its logged values along.
    twins.ExpectAlike();
}

}  // namespace
}  // namespace mirro
