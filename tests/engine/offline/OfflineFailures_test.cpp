// Records of a package that fail at the target, among others that do not.
#include <gtest/gtest.h>

#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::ConnectAdmin;
using test::Exec;
using test::OfflineFixture;

// The target applies a package's plain records many to a request. A record
// that fails among them fails as it would by itself: its own error line, in
// the records' order, a failed answer (the source keeps the record in its
// manual log), the counters and statistics; the records around it are
// applied.
TEST(OfflineFailures, RecordsFailingAmongOthersFailByThemselves) {
    OfflineFixture o;
    Exec(*ConnectAdmin(o.fx.TargetAName()), "ALTER TABLE ITEMS ADD CONSTRAINT NOT_BAD CHECK (NAME<>'bad')");
    {
        auto user = o.fx.User();
        for (int id = 1; id <= 10; ++id)
            Exec(*user, Format("INSERT INTO ITEMS VALUES ({}, '{}', {})", id, id == 3 || id == 7 ? "bad" : "n", id));
    }
    o.SourceRun();
    o.TargetRun();

    const std::vector<std::string> errors = o.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Database error \"Operation violates CHECK constraint NOT_BAD on view or table ITEMS"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("(#3) on target table \"ITEMS\". PK: 3"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("(#7) on target table \"ITEMS\". PK: 7"), std::string::npos) << errors[1];
    for (const std::string& line : errors) EXPECT_EQ(line.find("block"), std::string::npos) << line;
    EXPECT_EQ(test::Rows(*ConnectAdmin(o.fx.TargetAName()), "SELECT ID FROM ITEMS ORDER BY ID"),
              (std::vector<std::string>{"1", "2", "4", "5", "6", "8", "9", "10"}));
    EXPECT_EQ(o.Logged("DB: \"db2\" I: 8/10  U: 0/0  D: 0/0"), 1);
    EXPECT_EQ(o.Logged("Processed: total: 10, 8 REPL$LOG, 2 REPL$MAN record(s)"), 1);
    EXPECT_EQ(test::Query(o.fx.Config(), "SELECT S_INSERT||'/'||S_CONFLICT||'/'||S_ERROR FROM RELATIONS"), "8/0/2");

    // With report to source, the answer puts the failed records in the
    // source's manual log.
    o.SourceRun(false, 2);
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(test::Query(*ConnectAdmin(o.fx.SourceName()), "SELECT LIST(SEQID) FROM \"REPL$MAN\""), "3,7");
}

}  // namespace
}  // namespace mirro
