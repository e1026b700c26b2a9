// A list of served log rows retired in one statement (TLogDeleteBatch with
// action type 0) leaves every row as LOG_DELETE leaves its twin, and answers
// the totals of the RESULTs LOG_DELETE answers for the twins.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/retire/LogDeleteBatch.h"
#include "tests/engine/LogMaskTwins.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

TEST(LogDeleteBatch, ServedRowsEndAsLogDeleteLeavesThem) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    fx.Install();
    // DBMASK/DBMASK_PENDING of each pair; the target's bit is 2.
    const test::LogMaskTwins twins(fx, "T", "(:I, 'v')",
                                   {{2, 0}, {3, 0}, {2, 1}, {1, 0}, {1, 2}, {0, 2}, {0, 0}, {6, 6}, {-1, 0},
                                    {-2, 2}, {2, -1}, {4, 1}, {0, 1}, {-2147483647 - 1, 2}});
    TMirrovan& m = fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TLogDeleteBatch::TTotals listed, twinTotals;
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
        listed = TLogDeleteBatch(db, prefix).Serve(1, list, 2);
        transaction.Commit();
    }
    twins.ExpectAlike();
    EXPECT_EQ(listed.LogUpdated, twinTotals.LogUpdated);
    EXPECT_EQ(listed.LogDeleted, twinTotals.LogDeleted);
    EXPECT_GT(twinTotals.LogUpdated, 0);
    EXPECT_GT(twinTotals.LogDeleted, 0);
    EXPECT_EQ(listed.ManUpdated + listed.ManInserted, 0);
}

}  // namespace
}  // namespace mirro
