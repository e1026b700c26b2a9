// Password scrambling: round trips, the stored form, every seed, malformed texts.
#include "engine/Scramble.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace mirro {
namespace {

TEST(ScrambleHelpers, DigitValuesAndCharsAreInverse) {
    // The digits run 0-9, A-Z, a-z, so 'A' is 10, 'Z' is 10+25=35 and 'a' follows at 36. A
    // character outside them gives -1, which callers can tell from the value 0 of '0'.
    for (int v = 0; v < 62; ++v) EXPECT_EQ(ScrambleDigitValue(ScrambleDigitChar(v)), v) << v;
    EXPECT_EQ(ScrambleDigitValue('0'), 0);
    EXPECT_EQ(ScrambleDigitValue('Z'), 35);
    EXPECT_EQ(ScrambleDigitValue('a'), 36);
    EXPECT_EQ(ScrambleDigitValue('z'), 61);
    EXPECT_EQ(ScrambleDigitValue('~'), -1);
}

TEST(ScrambleHelpers, ShiftWrapsAndLeavesOtherCharactersAlone) {
    EXPECT_EQ(ScrambleShiftChar('z', 1), '0');
    EXPECT_EQ(ScrambleShiftChar('0', -1), 'z');
    // Shifts count modulo 62: 62*5+2 is 312, five full turns and two steps, so 'A' moves to 'C'.
    EXPECT_EQ(ScrambleShiftChar('A', 62 * 5 + 2), 'C');
    EXPECT_EQ(ScrambleShiftChar('#', 17), '#');
    for (int c = 0; c < 256; ++c)
        for (int64_t n : {0L, 1L, 61L, 62L, 123L, 18299L}) {
            char ch = static_cast<char>(c);
            EXPECT_EQ(ScrambleShiftChar(ScrambleShiftChar(ch, n), -n), ch) << c << " " << n;
        }
}

// Mapping is its own inverse, so the same function serves both directions. A character keeps its
// distance from the opposite end of its interval: 'b' is one after 'a' and becomes 'y', one before
// 'z'.
TEST(ScrambleHelpers, MapMirrorsWithinIntervalAndKeepsPrintablePrintable) {
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        EXPECT_EQ(ScrambleMapChar(ScrambleMapChar(ch)), ch) << c;
        // Without the cast, bytes from 128 up would be negative where char is signed, and the
        // range check would see wrong numbers.
        int mapped = static_cast<unsigned char>(ScrambleMapChar(ch));
        bool printable = c >= 32 && c < 127;
        EXPECT_EQ(mapped >= 32 && mapped < 127, printable) << c;
    }
    EXPECT_EQ(ScrambleMapChar('0'), '9');
    EXPECT_EQ(ScrambleMapChar('A'), 'Z');
    EXPECT_EQ(ScrambleMapChar('b'), 'y');
    // The class table ends with 256 and ascends.
    EXPECT_EQ(kScrambleClassBounds.back(), 256);
    for (size_t i = 1; i < kScrambleClassBounds.size(); ++i)
        EXPECT_LT(kScrambleClassBounds[i - 1], kScrambleClassBounds[i]);
}

// A fixed vector pins the stored format: passwords scrambled today must
// unscramble with every later build.
TEST(ScramblePassword, StoredFormIsStable) {
    EXPECT_EQ(ScrambleWithSeed("masterkey", 0), ScrambleWithSeed("masterkey", 0));
    std::string s = ScrambleWithSeed("masterkey", 13);
    // Nine clear characters plus two: the leading '~' and the seed digit, which stands at index 2,
    // not directly after the mark.
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(s[0], '~');
    EXPECT_EQ(s[2], 'D');  // seed 13
    EXPECT_EQ(s, "~ODA3epY68p");
    EXPECT_EQ(Unscramble("~ODA3epY68p"), "masterkey");
}

TEST(ScramblePassword, RandomTextsRoundTrip) {
    std::mt19937 rng(20240601);
    // Lengths start at 1 because an empty text stays empty when scrambled, which would break the
    // size check of two extra characters.
    std::uniform_int_distribution<int> lengths(1, 300), bytes(1, 255);
    for (int i = 0; i < 300; ++i) {
        std::string clear;
        int n = lengths(rng);
        for (int k = 0; k < n; ++k) clear += static_cast<char>(bytes(rng));
        // With a leading '~' the text would be returned unchanged, and the size check would fail.
        if (clear[0] == '~') clear[0] = 'x';  // a clear text must not look scrambled
        std::string scrambled = ScramblePassword(clear, true);
        ASSERT_TRUE(IsScrambled(scrambled));
        ASSERT_EQ(scrambled.size(), clear.size() + 2);
        ASSERT_EQ(ScramblePassword(scrambled, false), clear) << "case " << i;
    }
}

TEST(ScramblePassword, EverySeedRoundTripsShortPasswords) {
    const std::string passwords[] = {"abc", "a1~ ", "Pass_w0", "  x  y", "zzzzzzz", "1234", "\"'`$(%"};
    for (const std::string& clear : passwords)
        for (int seed = 0; seed < 62; ++seed) {
            std::string scrambled = ScrambleWithSeed(clear, seed);
            EXPECT_EQ(scrambled[2], ScrambleDigitChar(seed));
            EXPECT_EQ(Unscramble(scrambled), clear) << clear << " seed " << seed;
        }
}

TEST(ScramblePassword, AskedFormIsKept) {
    std::string scrambled = ScramblePassword("secret", true);
    EXPECT_EQ(ScramblePassword(scrambled, true), scrambled);
    EXPECT_EQ(ScramblePassword("secret", false), "secret");
    EXPECT_EQ(ScramblePassword("", true), "");
    EXPECT_EQ(ScramblePassword("", false), "");
    EXPECT_FALSE(IsScrambled(""));
    // Only the leading mark counts here: a text can pass as scrambled and still be malformed.
    EXPECT_TRUE(IsScrambled("~"));
}

TEST(ScramblePassword, MalformedTextsUnscrambleToEmpty) {
    // The first two texts end before index 2, where the seed digit belongs; the others have a
    // non-digit there. The split literal keeps 'b' from being read as part of the hex escape.
    for (const char* text : {"~", "~a", "~a#bc",
                             "~a\x01"
                             "b",
                             "~a b"}) {
        EXPECT_EQ(ScramblePassword(text, false), "") << text;
    }
    // The shortest well-formed text: one clear character.
    EXPECT_EQ(Unscramble(ScrambleWithSeed("q", 40)), "q");
}

}  // namespace
}  // namespace mirro
