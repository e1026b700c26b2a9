#pragma once
// Log rows in pairs of twins with the same DBMASK/DBMASK_PENDING, for the
// tests that retire the first row of each pair one way and its twin through
// LOG_DELETE, and expect both to end alike.
//   LogMaskTwins(fx, table, values, masks): the ordinary user inserts
//   2 * masks.size() rows into table (values: the VALUES list, ":I" the
//   row's number from 1), each a log row; rows 2i and 2i + 1 (by SEQID) get
//   masks[i] (DBMASK, DBMASK_PENDING).
//   Row(i), Twin(i): their SEQIDs.
//   ExpectAlike(): each row ended as its twin: the same masks, or both gone
//   with their logged values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/Format.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro::test {

class LogMaskTwins {
public:
    LogMaskTwins(ReplRunFixture& fx, const std::string& table, const std::string& values,
                 std::vector<std::pair<int, int>> masks)
        : source_(ConnectAdmin(fx.SourceName())), masks_(std::move(masks)) {
        Exec(*fx.User(), Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= {}) DO BEGIN "
                                "INSERT INTO {} VALUES {}; I = I + 1; END END",
                                2 * masks_.size(), table, values));
        for (const std::string& seqId : Rows(*source_, "SELECT SEQID FROM \"REPL$LOG\" ORDER BY SEQID"))
            seqIds_.push_back(std::stoi(seqId));
        if (seqIds_.size() != 2 * masks_.size()) throw std::runtime_error("one log row a row was expected");
        for (size_t i = 0; i < masks_.size(); ++i)
            Exec(*source_, Format("UPDATE \"REPL$LOG\" SET DBMASK={},DBMASK_PENDING={} WHERE SEQID IN ({},{})",
                                  masks_[i].first, masks_[i].second, Row(i), Twin(i)));
    }

    size_t Size() const { return masks_.size(); }
    const std::pair<int, int>& Masks(size_t i) const { return masks_[i]; }
    int32_t Row(size_t i) const { return seqIds_[2 * i]; }
    int32_t Twin(size_t i) const { return seqIds_[2 * i + 1]; }

    void ExpectAlike() const {
        auto state = [&](int32_t seqId) {
            return Query(*source_, Format("SELECT COALESCE(MAX(DBMASK || '/' || DBMASK_PENDING), 'gone') || ' ' || "
                                          "(SELECT COUNT(*) FROM \"REPL$FIELD\" WHERE SEQID={0}) FROM \"REPL$LOG\" "
                                          "WHERE SEQID={0}",
                                          seqId));
        };
        for (size_t i = 0; i < masks_.size(); ++i) {
            SCOPED_TRACE(Format("{}/{}", masks_[i].first, masks_[i].second));
            EXPECT_EQ(state(Row(i)), state(Twin(i)));
        }
    }

private:
    std::unique_ptr<TIBDatabase> source_;
    std::vector<std::pair<int, int>> masks_;
    std::vector<int32_t> seqIds_;
};

}  // namespace mirro::test
