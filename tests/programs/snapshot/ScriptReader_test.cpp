// The script reader (statements and comments of a script) and the stamp
// switch values of mirroscr, without a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Streams.h"
#include "engine/MirrovanError.h"
#include "engine/script/ScriptPlayer.h"
#include "programs/snapshot/SnapshotModule.h"

namespace mirro {
namespace {

// "S:" + text for a statement, "C:" + text for a comment.
std::vector<std::string> Items(const std::string& script) {
    TMemoryStream stream(script);
    // The reader works on the stream, so the stream is declared first and is destroyed after it.
    TScriptReader reader(stream);
    std::vector<std::string> items;
    // One item serves every call of Next, so text or a kind left over from the item before would
    // show up in the next entry and fail the comparison.
    TScriptItem item;
    while (reader.Next(item)) items.push_back((item.Kind == TScriptItem::TKind::Statement ? "S:" : "C:") + item.Text);
    return items;
}

// The items are listed in script order with the prefixes that Items puts on; an empty list means
// the script yields nothing.
struct ReaderCase {
    const char* name;
    std::string script;
    std::vector<std::string> items;
};

TEST(ScriptReader, CutsStatementsAndComments) {
    // Outside comments a pair of line break characters shrinks to its first one: CR LF leaves CR,
    // LF CR leaves LF. A line break also closes an open quote, so in 'a\r;X; the first semicolon
    // already ends a statement. The literals are split after \x02 because the hex escape would
    // otherwise take the b that follows as another digit.
    const ReaderCase cases[] = {
        {"script target layout",
         "/* @20261217 101500 */\r\n/* #17 */\r\nINSERT INTO \"T\"(\"ID\")\r\nVALUES('1');\r\n",
         {"C: @20261217 101500 ", "C: #17 ", "S:INSERT INTO \"T\"(\"ID\")\rVALUES('1');"}},
        {"blob comment after its statement, line breaks kept as CR",
         "UPDATE T SET A='1'\r\nWHERE (ID='1');\r\n/* BLOB_TXT:T.M (ID='1')\r\nab\r\ncd*/\r\n\r\n",
         {"S:UPDATE T SET A='1'\rWHERE (ID='1');", "C: BLOB_TXT:T.M (ID='1')\r\nab\r\ncd"}},
        {"LF alone and LF CR pairs are one line break", "A\n\rB;\nC;", {"S:A\nB;", "S:C;"}},
        {"tabs and control characters dropped outside comments, kept inside",
         "IN\tSERT\x01 X;/*\ta\x02"
         "b\n\r\r\n*/",
         {"S:INSERT X;",
          "C:\ta\x02"
          "b\n\r\r\n"}},
        {"a semicolon inside quotes does not end the statement",
         "INSERT INTO T VALUES('a;b', \"c;d\");",
         {"S:INSERT INTO T VALUES('a;b', \"c;d\");"}},
        {"a quote does not span a line break",
         "INSERT INTO T VALUES('a\r;X;",
         {"S:INSERT INTO T VALUES('a\r;", "S:X;"}},
        {"a comment inside a statement is dropped",
         "EXECUTE PROCEDURE \"P\" ('I',/*\"ID\"=*/'7',/*\"B\"=*/NULL);",
         {"S:EXECUTE PROCEDURE \"P\" ('I','7',NULL);"}},
        {"comment markers inside quotes are text",
         "INSERT INTO T VALUES('/*x*/');",
         {"S:INSERT INTO T VALUES('/*x*/');"}},
        {"a slash without a star is an ordinary character",
         "SELECT 4/2 FROM RDB$DATABASE;",
         {"S:SELECT 4/2 FROM RDB$DATABASE;"}},
        {"quotes inside a comment toggle nothing", "/* it's */A;", {"C: it's ", "S:A;"}},
        {"a semicolon outside a statement is passed over", ";;\r\nA;;B;", {"S:A;", "S:B;"}},
        {"the last character ends the statement", "A;\r\nDELETE FROM T", {"S:A;", "S:DELETE FROM T"}},
        {"a statement cut by the end after a line break", "DELETE FROM T\r\n", {"S:DELETE FROM T\r"}},
        {"the end inside quotes gives nothing", "A;B 'x", {"S:A;"}},
        {"an unterminated comment gives nothing", "A;/* #3", {"S:A;"}},
        {"blanks alone start no statement", " \r\n \r\n", {}},
        {"a stamp comment between blanks", "  /*@1*/  ", {"C:@1"}},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(Items(c.script), c.items) << c.name;
}

// The line each item begins on, whatever ends the lines: CR LF, LF, CR and
// LF CR each end one line; line breaks inside comments and statements count.
TEST(ScriptReader, ItemsKnowTheLineTheyBeginOn) {
    const struct {
        const char* name;
        std::string script;
        std::vector<int> lines;
    } cases[] = {
        {"CR LF", "/* #1 */\r\nINSERT\r\nINTO T;\r\n/* a\r\nb */ /* c */\r\n\r\nX;", {1, 2, 4, 5, 7}},
        {"LF", "/* #1 */\nINSERT\nINTO T;\n/* a\nb */ /* c */\n\nX;", {1, 2, 4, 5, 7}},
        {"CR", "/* #1 */\rINSERT\rINTO T;\r/* a\rb */ /* c */\r\rX;", {1, 2, 4, 5, 7}},
        {"LF CR", "/* #1 */\n\rINSERT\n\rINTO T;\n\r/* a\n\rb */ /* c */\n\r\n\rX;", {1, 2, 4, 5, 7}},
        {"two CR LF pairs are two lines", "\r\n\r\nX;", {3}},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.script);
        TScriptReader reader(stream);
        std::vector<int> lines;
        TScriptItem item;
        while (reader.Next(item)) lines.push_back(item.Line);
        // Comparing whole lists also catches a lost or an extra item, not just a wrong line
        // number.
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ScriptReader, LongScriptsCrossTheReadBuffer) {
    // A round takes 78 characters at first and 81 from number 1000 on, about 400,000 in all, so
    // the places where a block of the stream ends shift through comments, quotes and line breaks.
    std::string script;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string value(40, static_cast<char>('a' + i % 26));
        // The semicolon inside the quotes would cut the statement short if the reader forgot the
        // open quote between two reads.
        script += "/* #" + std::to_string(i + 1) + " */\r\nINSERT INTO T VALUES('" + value + ";');\r\n";
        expected.push_back("C: #" + std::to_string(i + 1) + " ");
        expected.push_back("S:INSERT INTO T VALUES('" + value + ";');");
    }
    EXPECT_EQ(Items(script), expected);
}

// The prefix must match in case and stand at the very start. The reader keeps the blank after an
// opening comment marker, so such a text has to lose it before this check can accept it.
TEST(ScriptPlayerText, BlobCommentKinds) {
    EXPECT_TRUE(IsBlobCommentText("BLOB_TXT:T.M (ID='1')"));
    EXPECT_TRUE(IsBlobCommentText("BLOB_BIN:T.M (ID='1')"));
    EXPECT_FALSE(IsBlobCommentText("blob_txt:T.M"));
    EXPECT_FALSE(IsBlobCommentText(" BLOB_TXT:T.M"));
    EXPECT_FALSE(IsBlobCommentText("#12"));
}

TEST(StampSwitch, ReadsDateAndOptionalTime) {
    // Eight digits alone mean midnight; digits after the seconds are accepted but dropped, so
    // 101530999 gives 10:15:30.
    const struct {
        const char* text;
        TDateTime expected;
    } good[] = {
        {"20261217", EncodeDate(2026, 12, 17)},
        {"20240229", EncodeDate(2024, 2, 29)},
        {"20261217101530", EncodeDate(2026, 12, 17) + EncodeTime(10, 15, 30)},
        {"20261217235959", EncodeDate(2026, 12, 17) + EncodeTime(23, 59, 59)},
        {"20261217101530999", EncodeDate(2026, 12, 17) + EncodeTime(10, 15, 30)},
    };
    for (const auto& g : good) EXPECT_DOUBLE_EQ(scr::StampFromSwitchText(g.text), g.expected) << g.text;

    // In order: a digit short, dashes, month 13, February 29 outside a leap year, a trailing
    // letter, a time without seconds, hour 24, minute 60, second 60, a sign and a leading blank.
    for (const char* bad : {"2026121", "2026-12-17", "20261317", "20230229", "20261217X", "202612171015",
                            "20261217246000", "20261217106000", "20261217101560", "+2026121", " 20261217"}) {
        try {
            scr::StampFromSwitchText(bad);
            // Reached only when nothing was thrown; without it an accepted value would pass
            // unnoticed.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EMirrovanError& e) {
            EXPECT_EQ(e.Code(), 2) << bad;
            EXPECT_EQ(std::string(e.what()), std::string("Bad datetime parameter \"") + bad +
                                                 "\", use datetime in \"YYYYMMDD[hhmmss]\" format");
        }
    }
}

}  // namespace
}  // namespace mirro
