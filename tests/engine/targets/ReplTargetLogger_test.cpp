// The script target and its blob comments: the comment format and its
// inverse, the exact script text of a small run, and a script file that
// cannot be written.
#include <gtest/gtest.h>

#include "base/Format.h"
#include "engine/Mirrovan.h"
#include "engine/targets/BlobComment.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::RunField;

struct CommentCase {
    bool asHex;
    std::string value;
    std::string comment;
};

TEST(BlobComment, FormatAndInverse) {
    const std::string bytes41(41, '\xAB');
    const CommentCase cases[] = {
        // 41 bytes: 80 digits, CR LF, 2 digits, directly followed by the tail.
        {true, bytes41,
         "/* BLOB_BIN:\"T\".\"B\" (\"ID\"='7')\r\n" +
             std::string(80, 'A').replace(0, 80,
                                          [] {
                                              std::string s;
                                              for (int i = 0; i < 40; ++i) s += "AB";
                                              return s;
                                          }()) +
             "\r\nAB*/\r\n\r\n"},
        {true, std::string("\x00\x01\xFF", 3), "/* BLOB_BIN:T.B (ID='7')\r\n0001FF*/\r\n\r\n"},
        // a*/b\c -> a*\_/b\\c
        {false, "a*/b\\c", "/* BLOB_TXT:\"T\".\"M\" (\"ID\"='7')\r\na*\\_/b\\\\c*/\r\n\r\n"},
        {false, "line1\r\nline2 *\\_/ \\\\",
         "/* BLOB_TXT:\"T\".\"M\" (\"ID\"='7')\r\nline1\r\nline2 *\\\\_/ "
         "\\\\\\\\*/\r\n\r\n"},
        // The end of a memo is its own: trailing blanks, tabs and line breaks stay.
        {false, "memo  \r\n", "/* BLOB_TXT:\"T\".\"M\" (\"ID\"='7')\r\nmemo  \r\n*/\r\n\r\n"},
        {false, "  lead\r\n\ttrail \t\r\n\r\n",
         "/* BLOB_TXT:\"T\".\"M\" (\"ID\"='7')\r\n  lead\r\n\ttrail \t\r\n\r\n*/\r\n\r\n"},
        {false, " \r\n", "/* BLOB_TXT:T.B (ID='7')\r\n \r\n*/\r\n\r\n"},
        {false, "", ""},
        {true, "", ""},
    };
    TMirrovan m;
    for (const CommentCase& c : cases) {
        const bool quoted = c.comment.find("\"T\"") != std::string::npos;
        const std::string table = quoted ? "\"T\"" : "T";
        const std::string field = quoted ? (c.asHex ? "\"B\"" : "\"M\"") : "B";
        const std::string key = quoted ? "(\"ID\"='7')" : "(ID='7')";
        std::string comment;
        m.BlobToComment(table, field, key, c.asHex, c.value, comment);
        EXPECT_EQ(comment, c.comment) << c.value;
        if (c.value.empty()) continue;
        // The player passes the text between "/*" and "*/", trimmed.
        std::string inner = comment.substr(2, comment.rfind("*/") - 2);
        inner = inner.substr(inner.find_first_not_of(" \r\n"));
        std::string t, f, k, v;
        m.CommentToBlob(inner, t, f, k, v);
        EXPECT_EQ(t, table);
        EXPECT_EQ(f, field);
        EXPECT_EQ(k, key);
        EXPECT_EQ(v, c.value);
    }
}

TEST(BlobComment, CuttingSteps) {
    std::string text = "  ..\"A B\".COL rest", token;
    CutIdentToken(text, token);
    EXPECT_EQ(token, "\"A B\"");
    CutIdentToken(text, token);
    EXPECT_EQ(token, "COL");
    EXPECT_EQ(text, "rest");
    // Only the start of the text is trimmed.
    text = " \"T\" COL (K)\r\nvalue \r\n";
    CutIdentToken(text, token);
    EXPECT_EQ(token, "\"T\"");
    EXPECT_EQ(text, "COL (K)\r\nvalue \r\n");
    CutIdentToken(text, token);
    EXPECT_EQ(token, "COL");
    EXPECT_EQ(text, "(K)\r\nvalue \r\n");
    // A quoted name with a doubled quote is one token.
    text = "\"My\"\"T\".\"C\"\"\" (K)";
    CutIdentToken(text, token);
    EXPECT_EQ(token, "\"My\"\"T\"");
    CutIdentToken(text, token);
    EXPECT_EQ(token, "\"C\"\"\"");
    EXPECT_EQ(text, "(K)");
    std::string line;
    text = "first\r\nsecond\rthird";
    CutLine(text, line);
    EXPECT_EQ(line, "first");
    CutLine(text, line);
    EXPECT_EQ(line, "second");
    CutLine(text, line);
    EXPECT_EQ(line, "third");
    EXPECT_EQ(text, "");
}

class ScriptTarget : public ::testing::Test {
protected:
    void SetUp() override {
        fx_.AddTable(1, "T_S",
                     "CREATE TABLE T_S (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                     "NOTE BLOB SUB_TYPE 1, BIN BLOB SUB_TYPE 0, N NUMERIC(9,2), D DATE)",
                     {{"ID", 1}, {"NAME", 2}, {"NOTE", 2}, {"BIN", 2}, {"N", 2}, {"D", 2}});
        fx_.Install();
    }
    test::ReplRunFixture fx_;
};

TEST_F(ScriptTarget, WritesTheExactScript) {
    {
        auto user = fx_.User();
        Exec(*user, "INSERT INTO T_S VALUES (7, 'O''Brien', 'a*/b\\c', x'01AB', 12.5, DATE '2024-02-29')");
        Exec(*user, "UPDATE T_S SET ID=8, NAME='x' WHERE ID=7");
        Exec(*user, "DELETE FROM T_S WHERE ID=8");
    }
    fx_.Run(0, {test::ReplRunFixture::kScript});
    // Dates travel through the log as date-times; the scaled number keeps
    // its scale.
    const std::string script = fx_.ScriptText();
    // "/* @yyyymmdd hhnnss */" CR LF
    ASSERT_GT(script.size(), 24u);
    EXPECT_EQ(script.substr(0, 4), "/* @");
    EXPECT_EQ(script.substr(19, 5), " */\r\n");
    EXPECT_EQ(script.substr(24),
              "/* #1 */\r\n"
              "INSERT INTO \"T_S\"(\"ID\",\"NAME\",\"N\",\"D\")\r\n"
              "VALUES('7','O''Brien','12.50','2024-02-29');\r\n"
              "/* BLOB_TXT:\"T_S\".\"NOTE\" (\"ID\"='7')\r\na*\\_/b\\\\c*/\r\n\r\n"
              "/* BLOB_BIN:\"T_S\".\"BIN\" (\"ID\"='7')\r\n01AB*/\r\n\r\n"
              "/* #2 */\r\n"
              "UPDATE \"T_S\" SET \"ID\"='8',\"NAME\"='x',\"N\"='12.50',\"D\"='2024-02-29'\r\n"
              "WHERE (\"ID\"='7');\r\n"
              "/* BLOB_TXT:\"T_S\".\"NOTE\" (\"ID\"='8')\r\na*\\_/b\\\\c*/\r\n\r\n"
              "/* BLOB_BIN:\"T_S\".\"BIN\" (\"ID\"='8')\r\n01AB*/\r\n\r\n"
              "/* #3 */\r\n"
              "DELETE FROM \"T_S\" WHERE (\"ID\"='8');\r\n");
    // The script's bit left every row; the database targets were filtered out.
    EXPECT_EQ(fx_.LogMasks(), "3,3,3");
    // A second run of the same log for the database targets writes nothing.
    fx_.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kTargetB});
    EXPECT_EQ(fx_.ScriptText().size(), script.size());
    EXPECT_EQ(fx_.LogMasks(), "");
}

TEST_F(ScriptTarget, UnwritableFileKeepsTheRecords) {
    Exec(fx_.Config(), "UPDATE DATABASES SET FILENAME='/nonexistent-mirro-dir/x.sql' WHERE DBID=4");
    {
        auto user = fx_.User();
        Exec(*user, "INSERT INTO T_S (ID, NAME) VALUES (1, 'a')");
        Exec(*user, "INSERT INTO T_S (ID, NAME) VALUES (2, 'b')");
    }
    fx_.Run(0);
    // Both database targets were served; the script's bit stays on both rows,
    // and the script's part of the run ended with the first failure.
    EXPECT_EQ(fx_.LogMasks(), "4,4");
    EXPECT_EQ(test::ReplRunFixture::Count(fx_.dbLog, "Cannot write script file \"/nonexistent-mirro-dir/x.sql\""), 1);
    EXPECT_EQ(test::ReplRunFixture::Count(fx_.dbLog, "Target \"script\": changes after #"), 1);
    EXPECT_EQ(test::ReplRunFixture::Count(fx_.replLog, "DB: \"script\" I: 0/1  U: 0/0  D: 0/0"), 1);
    // Relog and online-target mode write nothing and still count as served.
    Exec(fx_.Config(), Format("UPDATE DATABASES SET FILENAME='{}' WHERE DBID=4", fx_.ScriptPath()));
    fx_.Run(1, {test::ReplRunFixture::kScript});
    EXPECT_EQ(fx_.ScriptText(), "");
    EXPECT_EQ(fx_.LogMasks(), "");
}

}  // namespace
}  // namespace mirro
