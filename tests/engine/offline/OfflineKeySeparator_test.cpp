// An offline round with key values that hold the key separator (code 5):
// the target refuses each such change instead of applying it to the row
// that the split key names; its answer carries the reason, and a source run
// that reports to the source keeps the change in its manual log. A change
// of a plain key arrives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;
using test::ReplRunFixture;
using test::Rows;

TEST(OfflineKeySeparator, RefusedByTheTargetAndKeptInTheSourcesManualLog) {
    OfflineFixture o([](ReplRunFixture& fx) {
        fx.AddTable(2, "K",
                    "CREATE TABLE K (A VARCHAR(20) NOT NULL, B VARCHAR(20) NOT NULL, V INTEGER, "
                    "PRIMARY KEY (A, B))",
                    {{"A", 1}, {"B", 1}, {"V", 2}});
    });
    {
        auto user = o.fx.User();
        Exec(*user, "INSERT INTO K VALUES ('p', 'q', 0)");                          // #1
        Exec(*user, "INSERT INTO K VALUES ('p'||ASCII_CHAR(5)||'q', 'r', 0)");      // #2
        Exec(*user, "UPDATE K SET V=1 WHERE A='p'||ASCII_CHAR(5)||'q' AND B='r'");  // #3
        Exec(*user, "DELETE FROM K WHERE A='p'||ASCII_CHAR(5)||'q' AND B='r'");     // #4
    }
    o.SourceRun();
    o.TargetRun();
    o.SourceRun(false, 2);
    EXPECT_EQ(Rows(*test::ConnectAdmin(o.fx.TargetAName()), "SELECT A, B, V FROM K"),
              std::vector<std::string>{"p|q|0"});
    EXPECT_EQ(o.Logged("cannot be replicated"), 3);
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(Rows(*test::ConnectAdmin(o.fx.SourceName()), "SELECT SEQID, DBMASK FROM \"REPL$MAN\" ORDER BY SEQID"),
              (std::vector<std::string>{"2|1", "3|1", "4|1"}));
}

}  // namespace
}  // namespace mirro
