// Free helpers of the engine: lists, SQL texts, comment escaping, key dates.
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "base/Exception.h"
#include "engine/EngineText.h"

using namespace mirro;

namespace {

// Splitting keeps empty parts in front and in the middle, but one separator at the very end adds
// nothing: "a," gives one part, and "a,b,," gives "a", "b" and a single empty part. An empty text
// gives an empty list, not a list of one empty text.
TEST(EngineText, SplitAndJoin) {
    struct Case {
        std::string text;
        TStringOpenArray parts;
    } cases[] = {
        {"", {}}, {"a", {"a"}}, {"a,,b", {"a", "", "b"}}, {"a,", {"a"}}, {",a", {"", "a"}}, {"a,b,,", {"a", "b", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitStr(c.text, ','), c.parts) << c.text;
    // The empty first part leaves no separator behind, while the empty third one does. Joining is
    // therefore no exact inverse of splitting: ",a" splits into "" and "a", which join to "a".
    EXPECT_EQ(JoinStr({"", "a", "", "b"}, ","), "a,,b");
    EXPECT_EQ(JoinStr({}, ","), "");
    EXPECT_EQ(JoinStr({"x", "y"}, " AND "), "x AND y");
}

TEST(EngineText, IdListsAndConditions) {
    EXPECT_EQ(IntArrayToStrArray({1, -2, 30}), (TStringOpenArray{"1", "-2", "30"}));
    EXPECT_EQ(StrArrayToIntArray({"1", " 7", "-3"}), (TIntegerOpenArray{1, 7, -3}));
    // One element that is no number fails the whole list; it is not skipped. The blank before 7
    // above is accepted.
    EXPECT_THROW(StrArrayToIntArray({"1", "x"}), EConvertError);

    // An empty id list gives an empty text without prefix and suffix, so no dangling AND remains
    // in the statement. One id is compared with "=", several go into IN in the order given,
    // unsorted.
    struct Case {
        TIntegerOpenArray ids;
        const char* field;
        const char* prefix;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {{}, "SCHEMAID", " AND ", " AND ", ""},
        {{5}, "SCHEMAID", " AND ", "", " AND SCHEMAID=5"},
        {{1, 2}, "S.DBID", "", " AND ", "S.DBID IN (1,2) AND "},
        {{3, 1, 2}, "G", "(", ")", "(G IN (3,1,2))"},
    };
    for (const Case& c : cases) EXPECT_EQ(IdListCondition(c.ids, c.field, c.prefix, c.suffix), c.expected);
    EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
    EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

TEST(EngineText, LiteralsAndComments) {
    EXPECT_EQ(EscapeSQLQuotes("it's 'x'"), "it''s ''x''");
    EXPECT_EQ(EscapeCommentText("a*/b\\"), "a\\2A/b\\5C");
    EXPECT_EQ(EscapeCommentText(""), "");
    EXPECT_EQ(EscapeCommentText("a*b/*\n\x1F"), "a*b/*\\0A\\1F");
    EXPECT_EQ(EscapeCommentText("**/"), "*\\2A/");
    EXPECT_EQ(DateTimeToSQL(0), "NULL");
    // The 5000 ten-thousandths, half a second, are dropped: this form ends at whole seconds.
    EXPECT_EQ(DateTimeToSQL(EncodeDateTime({2004, 5, 28}, {13, 45, 10, 5000})), "'28.05.2004 13:45:10'");
    EXPECT_EQ(HashNumberText(42), "#42");
    EXPECT_EQ(ScriptStampText(EncodeDateTime({2004, 5, 28}, {3, 4, 5, 0})), "@20040528 030405");
}

// Ordinary texts keep the plain quoted form; line breaks, control bytes and
// "*/" are written outside the quoted pieces.
TEST(EngineText, SQLStringLiterals) {
    const struct {
        std::string text, literal;
    } cases[] = {
        {"", "''"},
        {"O'Brien; -- /* \"x\" \xC3\xA4", "'O''Brien; -- /* \"x\" \xC3\xA4'"},
        {"a\r\nb", "'a' || _NONE x'0D0A' || 'b'"},
        {std::string("\0", 1), "_NONE x'00'"},
        {"\tx\x1F", "_NONE x'09' || 'x' || _NONE x'1F'"},
        {"a*/b", "'a*' || '/b'"},
        {"*/*/", "'*' || '/*' || '/'"},
        {"it's*", "'it''s*'"},
        {"x'\n');\r\nINSERT", "'x''' || _NONE x'0A' || ''');' || _NONE x'0D0A' || 'INSERT'"},
    };
    for (const auto& c : cases) EXPECT_EQ(SQLStringLiteral(c.text), c.literal) << c.text;
}

TEST(EngineText, KeyTextToDateTimeForms) {
    const TDateTime date = EncodeDate(2004, 5, 28);
    const TDateTime withTime = EncodeDateTime({2004, 5, 28}, {13, 45, 10, 0});
    // Date and time are read independently: an impossible date such as 31.02. still yields its
    // time, and an unreadable time still yields the date. With neither readable the result is 0. A
    // fraction counts in ten-thousandths: ".5" is 5000, ".0010" is 10, and ".123456" is cut to
    // 1234.
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"2004-05-28", date},
        {"28.05.2004", date},
        {"05/28/2004", date},
        {"28-MAY-2004", date},
        {"28-may-2004", date},
        {"2004-05-28 13:45:10", withTime},
        {"28.05.2004 13:45:10", withTime},
        {"05/28/2004 13:45:10", withTime},
        {"28-MAY-2004 13:45:10", withTime},
        {"2004-05-28 13:45", EncodeDateTime({2004, 5, 28}, {13, 45, 0, 0})},
        {"13:45:10", EncodeTime(13, 45, 10)},
        {"20040528", 0},
        {"", 0},
        {"garbage", 0},
        {"2004-13-40", 0},
        {"31.02.2004 10:00:00", EncodeTime(10, 0, 0)},
        {"2004-05-28 xx:yy", date},
        // fractions of a second as the server writes TIMESTAMP and TIME keys
        {"2004-05-28 13:45:10.1234", EncodeDateTime({2004, 5, 28}, {13, 45, 10, 1234})},
        {"2004-05-28 13:45:10.5", EncodeDateTime({2004, 5, 28}, {13, 45, 10, 5000})},
        {"13:45:10.0010", EncodeTime(13, 45, 10, 10)},
        {"13:45:10.123456", EncodeTime(13, 45, 10, 1234)},
    };
    for (const Case& c : cases) {
        TDateTime got = KeyTextToDateTime(c.text);
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", got), FormatDateTime("yyyy-mm-dd hh:nn:ss", c.expected))
            << c.text;
        // The formatted texts above show no fraction of a second, so ticks and days are compared
        // as well.
        EXPECT_EQ(DateTimeToDayTicks(got).ticks, DateTimeToDayTicks(c.expected).ticks) << c.text;
        EXPECT_EQ(DateTimeToDayTicks(got).days, DateTimeToDayTicks(c.expected).days) << c.text;
    }
}

}  // namespace
