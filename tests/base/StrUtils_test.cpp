/*
 * Pins down the exact results of the text helpers: integers to and from decimal and hex text,
 * trimming, case-blind comparison, replacing, quoting and formatting. The integer cases pair
 * accepted spellings with their values and check that a refused one raises EConvertError, or
 * yields the caller's default in the Def form. The last test switches the process to a comma
 * locale, repeats number conversions there and must switch back before it ends.
 */
#include "base/StrUtils.h"

#include <limits>

#include <gtest/gtest.h>

#include "CommaLocale.h"
#include "base/Exception.h"
#include "base/Format.h"
#include "base/NumText.h"

using namespace mirro;

TEST(StrUtils, IntToStrAndHex) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-1234567), "-1234567");
    EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 2), "FF");
    EXPECT_EQ(IntToHex(255, 8), "000000FF");
    EXPECT_EQ(IntToHex(0x1A2B, 1), "1A2B");
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(5, 2), "05");
    // The second argument is a minimum width: it pads 5 to 05 but does not cut, so -1 still prints
    // its full 64-bit pattern of sixteen F digits.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
}

TEST(StrUtils, StrToInt) {
    struct Case {
        const char* text;
        int64_t value;
    } good[] = {{"0", 0},
                {"42", 42},
                {"-42", -42},
                {"+7", 7},
                {"  12  ", 12},
                {"$FF", 255},
                {"0x1f", 31},
                {"-$10", -16},
                {"2147483647", 2147483647},
                {"-2147483648", -2147483648LL}};
    for (const auto& c : good) {
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        EXPECT_EQ(StrToInt64(c.text), c.value) << c.text;
    }
    // StrToInt takes one sign, directly before the digits, and its range ends at 32 bits:
    // 2147483647 passes above, while 2147483648 is refused although StrToInt64 has room for it.
    for (const char* bad : {"", "abc", "1.5", "1,5", "12a", "- 1", "--1", "+-1", "0x", "$", "2147483648", "1 2"}) {
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
        EXPECT_EQ(StrToIntDef(bad, -99), -99) << bad;
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_EQ(StrToInt64Def("x", 5), 5);
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(StrUtils, TrimAndCase) {
    EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("\x01 a "), "a ");
    EXPECT_EQ(TrimRight(" a \x1f"), " a");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\xc3\xa4"), "\xc3\xa4");  // bytes above 127 are no blanks
    EXPECT_EQ(UpperCase("abc_Z\xc3\xa4"), "ABC_Z\xc3\xa4");
    EXPECT_EQ(LowerCase("ABC_z\xc3\x84"), "abc_z\xc3\x84");
    EXPECT_TRUE(SameText("Repl$Log", "REPL$LOG"));
    EXPECT_FALSE(SameText("abc", "abd"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_EQ(CompareText("abc", "ABD"), -1);
    EXPECT_EQ(CompareText("b", "A"), 1);
    EXPECT_EQ(CompareText("a", "A"), 0);
    EXPECT_EQ(CompareText("a", "ab"), -1);
    EXPECT_LT(CompareText("a", "\xe4"), 0);  // unsigned bytes
    // CompareStr looks at the bytes as they are: 'a' is 97 and 'A' is 65, so the lower-case letter
    // is the greater one.
    EXPECT_EQ(CompareStr("a", "A"), 1);
}

TEST(StrUtils, ReplaceQuoteStarts) {
    EXPECT_EQ(StringReplace("a.b.c", ".", "::"), "a::b::c");
    // The scan goes left to right and does not search its own output: the first two letters become
    // b and the third is left over, giving ba rather than ab.
    EXPECT_EQ(StringReplace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StringReplace("Foo foo FOO", "foo", "x"), "Foo x FOO");
    EXPECT_EQ(StringReplace("Foo foo FOO", "foo", "x", true), "x x x");
    EXPECT_EQ(StringReplace("abc", "", "x"), "abc");
    EXPECT_EQ(StringReplace("$(DIR)/x", "$(dir)", "/tmp", true), "/tmp/x");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(QuotedStr(""), "''");
    // Each of the two inner quotes is doubled, which makes four, and the enclosing pair brings it
    // to six.
    EXPECT_EQ(QuotedStr("''"), "''''''");
    EXPECT_EQ(QuotedStr("a\"b", '"'), "\"a\"\"b\"");
    EXPECT_TRUE(StartsText("repl$", "REPL$LOG"));
    EXPECT_FALSE(StartsText("REPL$LOG2", "REPL$LOG"));
    EXPECT_TRUE(StartsText("", "x"));
    EXPECT_TRUE(EndsText(".MVG", "pkg.mvg"));
    EXPECT_FALSE(StartsStr("repl$", "REPL$LOG"));
    EXPECT_TRUE(EndsStr(".so", "shuttle_ftp.so"));
    EXPECT_TRUE(ContainsText("Hello World", "WORLD"));
    EXPECT_FALSE(ContainsText("Hello", "World"));
}

TEST(StrUtils, FormatIsLocaleFree) {
    bool cComma = test::UseCommaLocale();
    EXPECT_EQ(Format("{}-{:04}-{:08X}", "a", 7, 0xBEEFu), "a-0007-0000BEEF");
    EXPECT_EQ(Format("{}", 1.5), "1.5");
    EXPECT_EQ(Format("{:.2f}", 1234.5), "1234.50");
    EXPECT_EQ(Format("{}", 1234567), "1234567");
    std::string outside = "{} {0} %s";
    EXPECT_EQ(Format("[{}]", outside), "[{} {0} %s]");  // outside text is no pattern
    EXPECT_EQ(FloatToStr(1234.5), "1234.5");
    EXPECT_EQ(StrToFloat("1234.5"), 1234.5);
    EXPECT_THROW(StrToFloat("1234,5"), EConvertError);
    EXPECT_EQ(IntToStr(1234567), "1234567");
    EXPECT_EQ(StrToInt("1234567"), 1234567);
    EXPECT_THROW(StrToInt("1.234.567"), EConvertError);
    // The flag tells whether the C locale was switched too. Without that, snprintf would still
    // print a point, so the check is skipped.
    if (cComma) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        EXPECT_STREQ(buf, "1,5");  // the locale really is active
    }
    // The locale belongs to the whole process, so leaving it switched would affect tests that run
    // later.
    test::RestoreClassicLocale();
}
