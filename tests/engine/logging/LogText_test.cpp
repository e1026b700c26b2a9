// Hexadecimal text, log stamps and stream text helpers.
#include <gtest/gtest.h>

#include <regex>

#include "base/DateTime.h"
#include "engine/logging/LogText.h"

using namespace mirro;

namespace {

// Checks the text helpers for logging: hexadecimal in both directions, upper case, the time stamp
// and strings moved through memory streams. Stream reads start at the current position and advance
// it, so the order of calls matters there. Invalid hexadecimal and a read of fixed length that
// runs short raise exceptions, while reading the rest at or past the end gives an empty string.
TEST(LogText, HexRoundTrip) {
    struct Case {
        std::string text, hex;
    } cases[] = {{"", ""}, {"AB", "4142"}, {std::string("\x00\xFF\x7F", 3), "00FF7F"}, {"\n", "0A"}};
    for (const Case& c : cases) {
        EXPECT_EQ(StrToHex(c.text), c.hex);
        EXPECT_EQ(HexToStr(c.hex), c.text);
    }
    EXPECT_EQ(HexToStr("4a6b"), "Jk");
    EXPECT_EQ(HexToStr("414"), "A\x04");  // a last single digit is read alone
    EXPECT_THROW(HexToStr("4G"), EConvertError);
    EXPECT_THROW(HexToStr("41 2"), EConvertError);
}

TEST(LogText, UpCaseStrTouchesAsciiLettersOnly) { EXPECT_EQ(UpCaseStr("abc-xyz_\xE4"), "ABC-XYZ_\xE4"); }

TEST(LogText, StampIsShortDateAndMilliseconds) {
    // The last field counts ten-thousandths of a second: 1230 appears as .123 in the stamp.
    TDateTime t = EncodeDateTime({2004, 5, 28}, {13, 45, 10, 1230});
    std::string stamp = LogStampText(t);
    std::regex re(R"(([^ ]+) 13:45:10\.123)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stamp, m, re)) << stamp;
    // The date part follows the locale, so it is compared with the locale's own pattern.
    EXPECT_EQ(m[1], FormatDateTime(LocaleShortDatePattern(), t));
    EXPECT_NE(m[1].str().find("28"), std::string::npos) << stamp;
    EXPECT_NE(m[1].str().find("05"), std::string::npos) << stamp;
}

TEST(LogText, StreamText) {
    TMemoryStream s("hello world");
    s.SetPosition(6);
    EXPECT_EQ(ReadStreamRest(s), "world");
    EXPECT_EQ(ReadStreamRest(s), "");
    s.SetPosition(100);
    EXPECT_EQ(ReadStreamRest(s), "");
    s.SetPosition(0);
    EXPECT_EQ(ReadStreamText(s, 5), "hello");
    try {
        // Five of the 11 bytes are consumed, so 10 more cannot be had.
        ReadStreamText(s, 10);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    TMemoryStream out;
    WriteStreamText("", out);
    EXPECT_EQ(out.Size(), 0);
    WriteStreamText("abc", out);
    EXPECT_EQ(out.DataString(), "abc");
}

}  // namespace
