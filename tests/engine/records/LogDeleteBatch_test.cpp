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
#include "engine/records/LogDeleteBatch.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

// Every mask pair is given to two log rows: the one at an even place is retired by Serve with the
// whole list, its neighbour by its own CallLogDelete. Both start equal and are served in the same
// transaction, so a difference at the end would come from the way they were retired.
TEST(LogDeleteBatch, ServedRowsEndAsLogDeleteLeavesThem) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    fx.Install();
    // DBMASK/DBMASK_PENDING of each pair; the target's bit is 2.
    const std::vector<std::pair<int, int>> masks = {{2, 0},  {3, 0},  {2, 1}, {1, 0},           {1, 2},
                                                    {0, 2},  {0, 0},  {6, 6}, {-1, 0},          {-2, 2},
                                                    {2, -1}, {4, 1}, {0, 1}, {-2147483647 - 1, 2}};
    {
        auto user = fx.User();
        for (size_t i = 1; i <= 2 * masks.size(); ++i) Exec(*user, Format("INSERT INTO T VALUES ({}, 'v')", i));
    }
    auto source = test::ConnectAdmin(fx.SourceName());
    const std::vector<std::string> seqIds = test::Rows(*source, "SELECT SEQID FROM \"REPL$LOG\" ORDER BY SEQID");
    // One log row per insert is needed, 28 for the 14 pairs, or the even and odd places below
    // would not be twins.
    ASSERT_EQ(seqIds.size(), 2 * masks.size());
    for (size_t i = 0; i < masks.size(); ++i)
        Exec(*source, Format("UPDATE \"REPL$LOG\" SET DBMASK={},DBMASK_PENDING={} WHERE SEQID IN ({},{})",
                             masks[i].first, masks[i].second, seqIds[2 * i], seqIds[2 * i + 1]));

    TMirrovan& m = fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TLogDeleteBatch::TTotals listed, twins;
    {
        TDefaultTransactionScope transaction(m, db);
        std::vector<int32_t> list;
        for (size_t i = 0; i < masks.size(); ++i) {
            list.push_back(std::stoi(seqIds[2 * i]));
            const int32_t result =
                m.CallLogDelete(db, prefix, 1, std::stoi(seqIds[2 * i + 1]), 2, 0, std::string(), nullptr);
            // The low four bits of the result tell the outcome: 1 counts as an updated row, 2 as a
            // deleted one, and anything else adds to neither total.
            twins.LogUpdated += (result & 15) == 1;
            twins.LogDeleted += (result & 15) == 2;
        }
        // A row that is not there is passed over by both.
        list.push_back(999999);
        EXPECT_EQ(m.CallLogDelete(db, prefix, 1, 999998, 2, 0, std::string(), nullptr), 0);
        listed = TLogDeleteBatch(db, prefix).Serve(1, list, 2);
        // The checks below read through another connection, which sees neither path's work until
        // this commit.
        transaction.Commit();
    }
    for (size_t i = 0; i < masks.size(); ++i) {
        SCOPED_TRACE(Format("{}/{}", masks[i].first, masks[i].second));
        auto row = [&](const std::string& seqId) {
            // MAX over no rows is null, so a deleted row reads as 'gone' and the query still
            // yields one value to compare.
            return Query(*source, "SELECT COALESCE(MAX(DBMASK || '/' || DBMASK_PENDING), 'gone') FROM \"REPL$LOG\" "
                                  "WHERE SEQID=" + seqId);
        };
        EXPECT_EQ(row(seqIds[2 * i]), row(seqIds[2 * i + 1]));
    }
    EXPECT_EQ(listed.LogUpdated, twins.LogUpdated);
    EXPECT_EQ(listed.LogDeleted, twins.LogDeleted);
    // Equal totals would also hold with 0 on both sides, so each outcome must have occurred at
    // least once.
    EXPECT_GT(twins.LogUpdated, 0);
    EXPECT_GT(twins.LogDeleted, 0);
    EXPECT_EQ(listed.ManUpdated + listed.ManInserted, 0);
    // The rows' values went with the deleted ones alone.
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM \"REPL$FIELD\" F WHERE NOT EXISTS (SELECT 1 FROM \"REPL$LOG\" L "
                             "WHERE L.SCHEMAID=F.SCHEMAID AND L.SEQID=F.SEQID)"),
              "0");
}

}  // namespace
}  // namespace mirro
