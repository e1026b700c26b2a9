// A script written by the script target during an online run, played back by
// mirroscr into a database target of the same group: the target ends up with
// the source's rows, blob and memo contents (a memo's trailing blanks and line
// break too) and date and time values included, and its SNAPSHOT row at the
// last record.
#include <gtest/gtest.h>

#include "base/Format.h"
#include "tests/programs/snapshot/PlayReplRun.h"

namespace mirro {
namespace {

using namespace test;

TEST(MirroscrRoundTrip, PlaysTheScriptTargetsScriptIntoADatabaseTarget) {
    ReplRunFixture fx;
    fx.AddTable(1, "T",
                "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(18,4), "
                "MEMO BLOB SUB_TYPE 1, BIN BLOB SUB_TYPE 0, D DATE, TM TIME, TS TIMESTAMP)",
                {{"ID", 1}, {"NAME", 2}, {"AMOUNT", 2}, {"MEMO", 2}, {"BIN", 2}, {"D", 2}, {"TM", 2}, {"TS", 2}});
    fx.Install();
    {
        auto user = fx.User();
        Exec(*user,
             "INSERT INTO T VALUES (1, 'O''Brien; Jr', 12345.5, "
             "'line 1' || ASCII_CHAR(13) || ASCII_CHAR(10) || ASCII_CHAR(9) || 'x */ \\ y /* z', x'00FF10', "
             "DATE '2024-02-29', TIME '23:59:59.9999', TIMESTAMP '1850-06-15 18:30:00.1234')");
        Exec(*user,
             "INSERT INTO T (ID, NAME, MEMO) VALUES (2, 'two', 'a' || ASCII_CHAR(13) || ASCII_CHAR(10) || "
             "ASCII_CHAR(9) || 'b */ \\ c /* d' || ASCII_CHAR(10) || 'e')");
        Exec(*user, "INSERT INTO T (ID, NAME, AMOUNT) VALUES (3, 'gone', -0.0001)");
        Exec(*user, "UPDATE T SET NAME='uno', MEMO='changed*  ' || ASCII_CHAR(13) || ASCII_CHAR(10) WHERE ID=1");
        Exec(*user, "UPDATE T SET BIN=x'" + std::string(82, 'A') + "' WHERE ID=2");
        Exec(*user,
             "UPDATE T SET D=DATE '0001-01-01', TM=TIME '00:00:00.0001', "
             "TS=TIMESTAMP '2026-12-31 23:59:59.9999' WHERE ID=2");
        Exec(*user, "DELETE FROM T WHERE ID=3");
    }
    fx.Run(0, {ReplRunFixture::kScript});  // only the script target is served
    const std::string script = fx.ScriptText();
    ASSERT_NE(script.find("BLOB_TXT:"), std::string::npos) << script;
    ASSERT_NE(script.find("BLOB_BIN:"), std::string::npos) << script;
    // Times as the server's text, to the ten-thousandth of a second.
    const char* kRows =
        "SELECT ID, NAME, AMOUNT, MEMO, BIN, CAST(D AS VARCHAR(30)), CAST(TM AS VARCHAR(30)), "
        "CAST(TS AS VARCHAR(30)) FROM T ORDER BY ID";
    EXPECT_EQ(Rows(*ConnectAdmin(fx.TargetAName()), kRows), std::vector<std::string>{});

    TempDir dir;
    RunResult r = PlayIntoTarget(fx, dir, script, ReplRunFixture::kTargetA);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Every statement and every blob comment of the script is played.
    const int blobComments = BlobCommentCount(script);
    EXPECT_GE(blobComments, 4);
    EXPECT_TRUE(Contains(r.output, Format("Total commands 7, processed 7, processed BLOBs {}\r\n", blobComments)))
        << r.output;
    EXPECT_FALSE(Contains(r.output, "error")) << r.output;

    const std::vector<std::string> expected = Rows(*ConnectAdmin(fx.SourceName()), kRows);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_TRUE(Contains(expected[0], "|changed*  \r\n|")) << expected[0];  // a memo keeps its end
    EXPECT_TRUE(Contains(expected[1], "a\r\n\tb */ \\ c /* d\ne")) << expected[1];
    EXPECT_TRUE(Contains(expected[0], "|2024-02-29|23:59:59.9999|1850-06-15 18:30:00.1234")) << expected[0];
    EXPECT_TRUE(Contains(expected[1], "|0001-01-01|00:00:00.0001|2026-12-31 23:59:59.9999")) << expected[1];
    EXPECT_EQ(Rows(*ConnectAdmin(fx.TargetAName()), kRows), expected) << script;
    EXPECT_EQ(Query(*ConnectAdmin(fx.TargetAName()), "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"), "7");
    // Target B was neither served nor played into.
    EXPECT_EQ(Rows(*ConnectAdmin(fx.TargetBName()), kRows), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirro
