// Offline replication on the live server through a shared directory: data
// packages and answers travel, the log's target bits move from DBMASK to
// DBMASK_PENDING and leave with the answer, and the target ends equal to the
// source.
#include <gtest/gtest.h>

#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

TEST(OfflineRoundTrip, ChangesTravelAndTheLogEndsEmpty) {
    OfflineFixture o;
    {
        auto user = o.fx.User();
        Exec(*user, "INSERT INTO ITEMS VALUES (1, 'one', 1.50)");
        Exec(*user, "INSERT INTO ITEMS VALUES (2, 'two', NULL)");
        Exec(*user, "UPDATE ITEMS SET NAME='one''s', AMOUNT=-7.25 WHERE ID=1");
    }
    EXPECT_EQ(o.Masks(), "1/0,1/0,1/0");

    // Source: the package is built, kept, sent; the rows are pending.
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "0/1,0/1,0/1");
    const std::string s1 = o.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, 1);
    EXPECT_EQ(OfflineFixture::Files(o.SourceDirPath()), std::vector<std::string>{s1});
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(s1)});
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), std::vector<std::string>{"1|S|YNN|0|N"});

    // Target: received, applied, answered.
    o.TargetRun();
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.SourceItems().size(), 2u);
    const std::string t1 = o.fx.Replicator().GetPackageName(1, 'T', 1, 1, 2, 1);
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(t1)});
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()), (std::vector<std::string>{"1|S|NYY|1|N", "1|T|YNN|0|N"}));
    EXPECT_EQ(OfflineFixture::Files(o.TargetDir()), std::vector<std::string>{t1});
    EXPECT_EQ(o.Masks(), "0/1,0/1,0/1");
    EXPECT_EQ(o.Logged("DB: \"db2\" I: 2/2  U: 1/1  D: 0/0"), 1);

    // Source: the answer clears the log; the data package's file goes.
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
    EXPECT_TRUE(OfflineFixture::Files(o.SourceDirPath()).empty());
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), (std::vector<std::string>{"1|S|YYY|1|N", "1|T|NYY|0|N"}));
    EXPECT_EQ(o.Logged("No data in REPL$LOG"), 1);

    // A second change carries the confirmation of the first answer.
    Exec(*o.fx.User(), "DELETE FROM ITEMS WHERE ID=2");
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "0/1");
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), (std::vector<std::string>{"1|S|YYY|1|N", "2|S|YNN|0|N", "1|T|NYY|2|N"}));
    o.TargetRun();
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    // The target knows its first answer arrived (its file is gone) and when
    // its first data package was sent.
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()),
              (std::vector<std::string>{"1|S|YYY|1|N", "2|S|NYY|2|N", "1|T|YYY|2|N", "2|T|YNN|0|N"}));
    EXPECT_EQ(OfflineFixture::Files(o.TargetDir()),
              std::vector<std::string>{o.fx.Replicator().GetPackageName(1, 'T', 1, 1, 2, 2)});
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
    // The acknowledge3 of the first answer reached the source.
    EXPECT_EQ(o.Transfers(o.fx.SourceName()),
              (std::vector<std::string>{"1|S|YYY|1|N", "2|S|YYY|2|N", "1|T|YYY|2|N", "2|T|NYY|0|N"}));
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirro
