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
#include "engine/offline/AnswerBatch.h"
#include "engine/offline/OfflineFiles.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;
using test::Query;

TEST(AnswerBatch, RowsEndAsLogDeleteLeavesThem) {
    OfflineFixture o;
    // DBMASK/DBMASK_PENDING; the target's bit is 1.
    const std::vector<std::pair<int, int>> masks = {{0, 1}, {2, 1}, {0, 3}, {1, 1}, {1, 0}, {3, 1},
                                                    {0, 0}, {4, 5}, {-1, 1}, {0, -1}, {2, 0}};
    Exec(*o.fx.User(), Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= {}) DO BEGIN "
                              "INSERT INTO ITEMS VALUES (:I, 'item ' || :I, :I); I = I + 1; END END",
                              2 * masks.size()));
    auto source = test::ConnectAdmin(o.fx.SourceName());
    const std::vector<std::string> seqIds = test::Rows(*source, "SELECT SEQID FROM \"REPL$LOG\" ORDER BY SEQID");
    ASSERT_EQ(seqIds.size(), 2 * masks.size());
    for (size_t i = 0; i < masks.size(); ++i)
        Exec(*source, Format("UPDATE \"REPL$LOG\" SET DBMASK={},DBMASK_PENDING={} WHERE SEQID IN ({},{})",
                             masks[i].first, masks[i].second, seqIds[2 * i], seqIds[2 * i + 1]));

    TMirrovan& m = o.fx.Replicator();
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TAnswerBatch::TTotals totals;
    int served = 0;
    {
        TDefaultTransactionScope transaction(m, db);
        std::vector<int32_t> batch;
        for (size_t i = 0; i < masks.size(); ++i) {
            batch.push_back(std::stoi(seqIds[2 * i]));
            // The twin: its pending bits of the target, then LOG_DELETE.
            const int bits = masks[i].second & 1;
            if (bits != 0) {
                m.CallLogDelete(db, prefix, 1, std::stoi(seqIds[2 * i + 1]), bits, 0, std::string(), nullptr);
                ++served;
            }
        }
        // A row that is not there.
        batch.push_back(std::stoi(seqIds.back()) + 1000);
        TAnswerBatch answers(db, prefix);
        totals = answers.Retire(1, batch, 1);
        transaction.Commit();
    }
    EXPECT_EQ(totals.Served, served);
    EXPECT_EQ(totals.Skipped, static_cast<int>(masks.size()) + 1 - served);
    for (size_t i = 0; i < masks.size(); ++i) {
        SCOPED_TRACE(Format("{}/{}", masks[i].first, masks[i].second));
        auto row = [&](const std::string& seqId) {
            return Query(*source, "SELECT COALESCE(MAX(DBMASK || '/' || DBMASK_PENDING), 'gone') FROM \"REPL$LOG\" "
                                  "WHERE SEQID=" + seqId);
        };
        EXPECT_EQ(row(seqIds[2 * i]), row(seqIds[2 * i + 1]));
        // A row that is gone takes its logged values along.
        auto values = [&](const std::string& seqId) {
            return Query(*source, "SELECT COUNT(*) FROM \"REPL$FIELD\" WHERE SEQID=" + seqId);
        };
        EXPECT_EQ(values(seqIds[2 * i]), values(seqIds[2 * i + 1]));
    }
}

}  // namespace
}  // namespace mirro
