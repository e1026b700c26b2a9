// Offline relog: the target run queues the package's changes in the
// target's own log; a scaled NUMERIC taken from the source row keeps every
// digit (stored as exact text, DATATYPE 'S'), and the target applying its
// own log gets the source's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;
using test::Rows;

TEST(OfflineRelog, ScaledNumbersKeepEveryDigit) {
    OfflineFixture o;
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1234567.89)");
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', -0.01)");
    o.SourceRun();
    o.TargetRun(true, 1);
    auto target = test::ConnectAdmin(o.fx.TargetAName());
    // A stored text ends with one zero byte.
    const std::string kZero(1, '\0');
    EXPECT_EQ(
        Rows(*target,
             "SELECT SEQID, CAST(DATA AS VARCHAR(20) CHARACTER SET OCTETS) FROM \"REPL$FIELD\" WHERE FIELDID=3 AND "
             "DATATYPE='S' ORDER BY SEQID"),
        (std::vector<std::string>{"1|1234567.89" + kZero, "2|-0.01" + kZero}));
    EXPECT_EQ(Rows(*target, OfflineFixture::kItems), std::vector<std::string>{});
    TIBDatabase own;
    std::string prefix;
    o.fx.Replicator().ConnectReplDatabase(own, 1, 1, test::ReplRunFixture::kTargetA, true, prefix);
    o.fx.Replicator().ReplicateOnline(own, prefix, {1}, {}, {test::ReplRunFixture::kTargetA}, 16);
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

}  // namespace
}  // namespace mirro
