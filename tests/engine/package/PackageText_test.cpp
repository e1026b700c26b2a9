/*
 * Checks how texts are stored in a package: a little-endian length of 1, 2 or 4 bytes, then the
 * text as UTF-8, as UTF-16 or unconverted. The length counts bytes, but code units in UTF-16.
 * Writing cuts a text that its length field cannot express, and reading raises an error when the
 * length runs past the end. Helper Written returns the stored bytes, which the tests compare with
 * literals or measure.
 */
#include "engine/package/PackageText.h"

#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"
#include "engine/MirrovanError.h"

namespace mirro {
namespace {

// "Grüße €" followed by U+1F600 (a pair of surrogates in UTF-16)
const std::string kMixed =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC\xF0\x9F\x98\x80";

std::string Written(std::string_view text, bool utf8, bool convert, int lengthSize) {
    TMemoryStream s;
    WritePackageText(s, text, utf8, convert, lengthSize);
    return s.DataString();
}

TEST(PackageText, Encodings) {
    struct Case {
        const char* what;
        std::string text;
        bool utf8, convert;
        int lengthSize;
        std::string bytes;
    };
    // The UTF-16 case has a length of 4 for three characters, because the last one takes a
    // surrogate pair; with two bytes a unit and the length field that makes 10 bytes. Literals
    // with zero bytes state their size, since the string would otherwise end at the first zero.
    const Case cases[] = {
        {"utf-8, 4-byte length", "A\xC3\xBC", true, true, 4,
         std::string("\x03\x00\x00\x00"
                     "A\xC3\xBC",
                     7)},
        {"utf-8, 2-byte length", "ab", true, true, 2,
         std::string("\x02\x00"
                     "ab",
                     4)},
        {"utf-16le counts code units", "A\xC3\xBC\xF0\x9F\x98\x80", false, true, 2,
         std::string("\x04\x00"
                     "A\x00\xFC\x00\x3D\xD8\x00\xDE",
                     10)},
        {"raw, 1-byte length", "1234.5", true, false, 1,
         std::string("\x06"
                     "1234.5")},
        {"empty utf-16", "", false, true, 4, std::string("\x00\x00\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.text, c.utf8, c.convert, c.lengthSize), c.bytes) << c.what;
        TMemoryStream s(c.bytes);
        EXPECT_EQ(ReadPackageText(s, c.lengthSize, c.utf8, c.convert), c.text) << c.what;
        // The reader must stop right behind the text, where the next item of a package would
        // begin.
        EXPECT_EQ(s.Position(), static_cast<int64_t>(c.bytes.size())) << c.what;
    }
}

TEST(PackageText, EveryTextReadsBackUnchanged) {
    // invalid UTF-8 (a Latin-1 byte, a cut sequence, an encoded surrogate) too
    const std::string texts[] = {"", "plain", kMixed, "caf\xE9", "cut \xE2\x82", "\xED\xA0\x80", "\xFF\xFE\x80"};
    for (const std::string& text : texts) {
        for (bool utf8 : {true, false}) {
            TMemoryStream s;
            // A 4-byte length leaves these texts uncut, so a difference can only come from the
            // conversion. Invalid bytes must survive the way through UTF-16 as well.
            WritePackageText(s, text, utf8, true, 4);
            s.SetPosition(0);
            EXPECT_EQ(ReadPackageText(s, 4, utf8, true), text) << (utf8 ? "utf-8 " : "utf-16 ") << text;
        }
    }
}

TEST(PackageText, Utf16EndsAtTheFirstZeroUnit) {
    // length 4, units 'a' 'b' 0 'c': a reader from another writer may pad with zeros
    TMemoryStream s(
        std::string("\x04\x00"
                    "a\x00"
                    "b\x00\x00\x00"
                    "c\x00"
                    "Z",
                    11));
    // The text ends at the zero unit, but the declared four units are still consumed: 2 + 4 * 2 =
    // 10, which leaves the Z unread.
    EXPECT_EQ(ReadPackageText(s, 2, false, true), "ab");
    EXPECT_EQ(s.Position(), 10);
}

TEST(PackageText, TooLongIsCutToWhatTheLengthFieldHolds) {
    // 254 ASCII bytes then a 2-byte character: 255 bytes would split it
    std::string text = std::string(254, 'x') + "\xC3\xBC" + "tail";
    // One byte of length allows 255, but the cut moves back to 254 so that no half character is
    // stored.
    std::string utf8 = Written(text, true, true, 1);
    EXPECT_EQ(static_cast<uint8_t>(utf8[0]), 254);
    EXPECT_EQ(utf8.substr(1), std::string(254, 'x'));

    // Unconverted text is cut by bytes alone, so it uses the full 255 and keeps the first byte of
    // the split character.
    std::string raw = Written(text, true, false, 1);
    EXPECT_EQ(static_cast<uint8_t>(raw[0]), 255);
    EXPECT_EQ(raw.size(), 256u);

    // 65534 units then a surrogate pair: the pair is not split
    std::string big = std::string(65534, 'y') + "\xF0\x9F\x98\x80";
    // The pair would need 65536 units, one more than two bytes can express, so the length stays at
    // 65534, stored as FE FF.
    std::string utf16 = Written(big, false, true, 2);
    EXPECT_EQ(utf16.substr(0, 2), std::string("\xFE\xFF", 2));
    EXPECT_EQ(utf16.size(), 2u + 2 * 65534);

    std::string exact(65535, 'z');  // fits exactly
    EXPECT_EQ(Written(exact, true, true, 2).size(), 2u + 65535);
}

TEST(PackageText, LengthPastTheEndIsABadPackage) {
    struct Case {
        const char* what;
        std::string bytes;
        int lengthSize;
        bool utf8, convert;
    };
    // The length is compared in bytes, so two UTF-16 units need four bytes and three are too few.
    // A cut length field gives the same error as a cut text.
    const Case cases[] = {
        {"utf-8 length 5 of 3",
         std::string("\x05\x00"
                     "abc",
                     5),
         2, true, true},
        {"utf-16 length 2 needs 4 bytes",
         std::string("\x02\x00\x00\x00"
                     "a\x00"
                     "b",
                     7),
         4, false, true},
        {"huge 32-bit length",
         std::string("\xFF\xFF\xFF\xFF"
                     "a",
                     5),
         4, true, false},
        {"length field itself cut", std::string("\x01", 1), 2, true, true},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        try {
            ReadPackageText(s, c.lengthSize, c.utf8, c.convert);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EMirrovanError& e) {
            EXPECT_STREQ(e.what(), "Bad package") << c.what;
            EXPECT_EQ(e.Code(), 1) << c.what;
        }
    }
}

}  // namespace
}  // namespace mirro
