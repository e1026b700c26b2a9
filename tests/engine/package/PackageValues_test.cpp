/*
 * Checks the byte form of single package values: a letter, a field type byte, then the data that
 * the letter calls for. The table test writes a value, compares the stream with bytes spelled out
 * by hand, rewinds and reads it back, so writer and reader are each held to the format and not
 * merely to each other. Other tests measure, skip and copy one value at the stream's position, and
 * provoke the errors for cut or unknown data and for numbers that do not fit. The locale is
 * switched once for the whole suite, so no test may depend on the classic one.
 */
#include "engine/package/PackageValues.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/Streams.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageFormat.h"
#include "tests/base/CommaLocale.h"

namespace mirro {
namespace {

// Every test here runs under a locale with "," as decimal separator: the
// package must not notice.
class PackageValuesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test, which is why the result
    // is kept in a static member. The result tells BcdUnderACommaLocale whether the C locale could
    // be switched too.
    static void SetUpTestSuite() { cComma_ = test::UseCommaLocale(); }
    static void TearDownTestSuite() { test::RestoreClassicLocale(); }
    static bool cComma_;
};
bool PackageValuesTest::cComma_ = false;

// The last time part counts tenths of a millisecond, hence the factor: 123 ms is passed as 1230.
// The direct EncodeTime calls below use the same unit, so 4500 there is 450 ms and appears as the
// bytes 04 50.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDateTime(TDateParts{y, mo, d}, TTimeParts{h, mi, s, ms * 10});
}

// Takes int so that values above 0x7F can stand in a braced list without a narrowing error.
// Appending one char at a time keeps zero bytes, which a C string literal would end at.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// One row of the round trip table. The written and the read value are separate because some forms
// do not give back what went in: a BCD value returns as a string, and a date loses its time of
// day.
struct RoundTrip {
    const char* what;
    uint8_t fieldType;
    TVariant value;
    bool utf8;
    std::string bytes;  // the whole value, tag included
    char letter;
    TVariant read;  // what the reader gives back
};

TEST_F(PackageValuesTest, EveryLetterRoundTrips) {
    const std::string greek = "\xCE\xB1\xCE\xB2";  // "αβ"
    // Lengths count what follows in the unit of the encoding: the two Greek letters are 4 bytes in
    // UTF-8 but 2 units in UTF-16. The float is a 10-byte little-endian extended: -2.5 is -1.25 *
    // 2^1, so the mantissa ends in A0 and sign plus exponent 16384 give C000. 9007199254740993 is
    // 2^53 + 1, the first integer a double cannot hold, and so shows any detour through one. A
    // null has its tag and no data.
    const RoundTrip cases[] = {
        {"string utf-8", 1, TVariant::FromString(greek), true, "C\x01" + Bytes({4, 0, 0, 0}) + greek, 'C',
         TVariant::FromString(greek)},
        {"string utf-16le", 1, TVariant::FromString(greek), false,
         "C\x01" + Bytes({2, 0, 0, 0, 0xB1, 0x03, 0xB2, 0x03}), 'C', TVariant::FromString(greek)},
        {"memo", 16, TVariant::FromString("line1\r\nline2"), true, "M\x10" + Bytes({12, 0, 0, 0}) + "line1\r\nline2",
         'M', TVariant::FromString("line1\r\nline2")},
        {"small integer", 2, TVariant::FromInt(-5), true, "I\x02" + Bytes({0xFB, 0xFF, 0xFF, 0xFF}), 'I',
         TVariant::FromInt(-5)},
        {"integer minimum", 3, TVariant::FromInt(std::numeric_limits<int32_t>::min()), true,
         "I\x03" + Bytes({0, 0, 0, 0x80}), 'I', TVariant::FromInt(std::numeric_limits<int32_t>::min())},
        {"float", 6, TVariant::FromDouble(-2.5), true, "F\x06" + Bytes({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}), 'F',
         TVariant::FromDouble(-2.5)},
        {"bcd from a decimal", 8, TVariant::FromDecimal(TDecimal{12345, 1}), true, "H\x08" + Bytes({6}) + "1234.5", 'H',
         TVariant::FromString("1234.5")},
        {"bcd keeps trailing zeros", 8, TVariant::FromDecimal(TDecimal{-500, 3}), true, "H\x08" + Bytes({6}) + "-0.500",
         'H', TVariant::FromString("-0.500")},
        {"bcd from a double", 8, TVariant::FromDouble(1234.5), true, "H\x08" + Bytes({6}) + "1234.5", 'H',
         TVariant::FromString("1234.5")},
        {"bcd of 18 digits", 8, TVariant::FromDecimal(TDecimal{123456789012345678LL, 4}), true,
         "H\x08" + Bytes({19}) + "12345678901234.5678", 'H', TVariant::FromString("12345678901234.5678")},
        {"date", 9, TVariant::FromDateTime(At(2004, 5, 28, 0, 0, 0, 0), TDateKind::Date), true,
         "D\x09" + Bytes({0x20, 0x04, 0x05, 0x28}), 'D',
         TVariant::FromDateTime(At(2004, 5, 28, 0, 0, 0, 0), TDateKind::Date)},
        {"date keeps only the date", 9, TVariant::FromDateTime(At(2004, 5, 28, 13, 45, 7, 123)), true,
         "D\x09" + Bytes({0x20, 0x04, 0x05, 0x28}), 'D',
         TVariant::FromDateTime(At(2004, 5, 28, 0, 0, 0, 0), TDateKind::Date)},
        {"time", 10, TVariant::FromDateTime(EncodeTime(10, 20, 30, 4500), TDateKind::Time), true,
         "T\x0A" + Bytes({0x10, 0x20, 0x30, 0x04, 0x50}), 'T',
         TVariant::FromDateTime(EncodeTime(10, 20, 30, 4500), TDateKind::Time)},
        {"date and time", 11, TVariant::FromDateTime(At(1850, 3, 15, 8, 30, 0, 5)), true,
         "S\x0B" + Bytes({0x18, 0x50, 0x03, 0x15, 0x08, 0x30, 0x00, 0x00, 0x05}), 'S',
         TVariant::FromDateTime(At(1850, 3, 15, 8, 30, 0, 5))},
        {"blob", 15, TVariant::FromString(std::string("\x00\xFF\x01", 3)), false,
         "O\x0F" + Bytes({3, 0, 0, 0, 0, 0xFF, 1}), 'O', TVariant::FromString(std::string("\x00\xFF\x01", 3))},
        {"type without a code", 0, TVariant::FromString("x"), true, std::string("O\x00", 2) + Bytes({1, 0, 0, 0}) + "x",
         'O', TVariant::FromString("x")},
        {"large integer beyond a double", 25, TVariant::FromInt(9007199254740993LL), true,
         "J\x19" + Bytes({1, 0, 0, 0, 0, 0, 0x20, 0}), 'J', TVariant::FromInt(9007199254740993LL)},
        {"large integer maximum", 25, TVariant::FromInt(std::numeric_limits<int64_t>::max()), true,
         "J\x19" + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 'J',
         TVariant::FromInt(std::numeric_limits<int64_t>::max())},
        {"large integer minimum", 25, TVariant::FromInt(std::numeric_limits<int64_t>::min()), true,
         "J\x19" + Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), 'J', TVariant::FromInt(std::numeric_limits<int64_t>::min())},
        {"null integer", 3, TVariant::Null(), true, "N\x03", 'N', TVariant::Null()},
        {"null string", 1, TVariant::Null(), true, "N\x01", 'N', TVariant::Null()},
    };
    for (const RoundTrip& c : cases) {
        TMemoryStream s;
        WritePackageValue(s, c.fieldType, c.value, c.utf8);
        EXPECT_EQ(s.DataString(), c.bytes) << c.what;
        s.WriteString("next");  // a following value must stay untouched
        s.SetPosition(0);
        // Measuring must count this value alone, although "next" follows it, and must leave the
        // position where it was so that the read below starts at the tag.
        EXPECT_EQ(PackageValueSize(s, c.utf8), static_cast<int64_t>(c.bytes.size())) << c.what;
        EXPECT_EQ(s.Position(), 0) << c.what;
        TPackageValue v = ReadPackageValue(s, c.utf8);
        EXPECT_EQ(v.Letter, c.letter) << c.what;
        EXPECT_EQ(v.FieldType, c.fieldType) << c.what;
        // The kind is compared on its own, so that the test does not rest on how == treats values
        // of different kinds, such as a number and its text.
        EXPECT_EQ(v.Value.Kind(), c.read.Kind()) << c.what;
        EXPECT_TRUE(v.Value == c.read) << c.what << ": " << v.Value.AsString();
        if (c.read.Kind() == TVarKind::DateTime) {
            EXPECT_EQ(v.Value.DateKind(), c.read.DateKind()) << c.what;
        }
        // The reader must stop right before "next"; one byte more or less would shift every later
        // value in a list.
        EXPECT_EQ(s.Position(), static_cast<int64_t>(c.bytes.size())) << c.what;
    }
}

TEST_F(PackageValuesTest, ExactDecimalsOfFloatFieldsTravelAsTheirText) {
    // NUMERIC(18,9) at the edge of its range: 19 digits, more than an 80-bit
    // number holds; it travels with the BCD letter and the float field's code.
    TDecimal d{std::numeric_limits<int64_t>::min(), 9};
    TMemoryStream s;
    WritePackageValue(s, 6, TVariant::FromDecimal(d), true);
    // The length byte counts characters: a sign, 10 digits, the point and 9 decimals make 21. The
    // point is placed from the scale, with no binary number in between.
    EXPECT_EQ(s.DataString(), "H\x06" + Bytes({21}) + "-9223372036.854775808");
    s.SetPosition(0);
    TPackageValue v = ReadPackageValue(s, true);
    EXPECT_EQ(v.Letter, 'H');
    EXPECT_EQ(v.FieldType, 6);
    EXPECT_EQ(v.Value.AsString(), "-9223372036.854775808");
    // A double of a float field keeps the float letter; so does a BIGINT,
    // with all 64 bits.
    TMemoryStream s2;
    // 2^63 - 1 needs 63 bits. The 64-bit mantissa of the extended holds it exactly, while a double
    // with 53 bits would round it to 2^63, so the check below reads Extended and not Value.
    WritePackageValue(s2, 6, TVariant::FromInt(std::numeric_limits<int64_t>::max()), true);
    s2.SetPosition(0);
    TPackageValue big = ReadPackageValue(s2, true);
    EXPECT_EQ(big.Letter, 'F');
    EXPECT_EQ(ExtendedToDecimal(big.Extended, 0), (TDecimal{std::numeric_limits<int64_t>::max(), 0}));
}

TEST_F(PackageValuesTest, PackagesWithScaledNumbersAsFloatsStayReadable) {
    // The float form that packages carried for NUMERIC(18,6): the reader gets
    // the 80-bit number and the decimal at the column's scale.
    const TDecimal d{-123456789012345678LL, 6};
    const TExtended x = DecimalToExtended(d);
    TMemoryStream s;
    // The tag is written by hand because WritePackageValue would give a decimal the letter H. The
    // length 2 leaves out the literal's terminating zero.
    s.WriteBuffer("F\x06", 2);
    s.WriteBuffer(x.data(), x.size());
    s.SetPosition(0);
    TPackageValue v = ReadPackageValue(s, true);
    EXPECT_EQ(v.Letter, 'F');
    // The 18 digits have no exact binary form, but 64 bits of mantissa are fine enough that
    // rounding at scale 6 gives back the same decimal. A double is too coarse for that, so the
    // next check only asks for nearness.
    EXPECT_EQ(ExtendedToDecimal(v.Extended, 6), d);
    EXPECT_DOUBLE_EQ(v.Value.AsDouble(), -123456789012.345678);
}

TEST_F(PackageValuesTest, BcdUnderACommaLocale) {
    // The C++ locale has a comma in any case; the C locale when one can be set.
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    // On a machine without a suitable C locale this check is left out, and the test still runs
    // under the C++ locale.
    if (cComma_) {
        EXPECT_TRUE(test::CommaLocaleActive());
    }
    TMemoryStream s;
    WritePackageValue(s, 8, TVariant::FromDouble(0.25), true);
    WritePackageValue(s, 8, TVariant::FromDecimal(TDecimal{12345, 1}), true);
    EXPECT_EQ(s.DataString(), "H\x08" + Bytes({4}) + "0.25" + "H\x08" + Bytes({6}) + "1234.5");
}

TEST_F(PackageValuesTest, AbsentValuesAndBooleans) {
    TMemoryStream s;
    WriteAbsentValue(s);
    WriteAbsentValue(s, kAbsentListEntryType);
    s.WriteString(Bytes({'B', 0, 1, 'B', 0, 0}));  // writers never write 'B'; readers accept it
    // The letter of an absent value is a space. The explicit length 4 is needed because the second
    // byte is zero and would otherwise end the literal.
    EXPECT_EQ(s.DataString().substr(0, 4), std::string(" \x00 \x03", 4));
    s.SetPosition(0);
    TPackageValue a = ReadPackageValue(s, true);
    EXPECT_TRUE(a.IsAbsent());
    // Absent and null are different states: IsNull is false here even though the value held is a
    // null variant.
    EXPECT_FALSE(a.IsNull());
    EXPECT_EQ(a.FieldType, 0);
    EXPECT_TRUE(a.Value.IsNull());
    TPackageValue b = ReadPackageValue(s, true);
    EXPECT_TRUE(b.IsAbsent());
    EXPECT_EQ(b.FieldType, 3);
    // Two tag bytes and one data byte. Measuring does not move the stream, so the next read still
    // gets this same value.
    EXPECT_EQ(PackageValueSize(s, true), 3);
    EXPECT_TRUE(ReadPackageValue(s, true).Value == TVariant::FromBool(true));
    EXPECT_TRUE(ReadPackageValue(s, true).Value == TVariant::FromBool(false));
    EXPECT_EQ(s.Position(), s.Size());
}

TEST_F(PackageValuesTest, SkipAndCopyMoveOneValue) {
    TMemoryStream s;
    WritePackageValue(s, 1, TVariant::FromString("abc"), false);
    WritePackageValue(s, 3, TVariant::FromInt(7), false);
    s.SetPosition(0);
    SkipPackageValue(s, false);
    // Tag of 2 bytes, count of 4, and 3 UTF-16 units of 2 bytes each: 12. The copy below starts
    // from here, so it takes the second value alone and returns its 6 bytes.
    EXPECT_EQ(s.Position(), 2 + 4 + 6);
    TMemoryStream dest;
    EXPECT_EQ(CopyPackageValue(s, dest, false), 6);
    EXPECT_EQ(dest.DataString(), "I\x03" + Bytes({7, 0, 0, 0}));
    EXPECT_EQ(s.Position(), s.Size());
}

TEST_F(PackageValuesTest, MalformedValuesAreABadPackage) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    };
    // Each row breaks one rule of the format. A count of 2 with "ab" would be complete in UTF-8,
    // but needs 4 bytes in UTF-16. The count 0x7FFFFFFF must be refused because only 3 bytes
    // follow it. The first row splits its literal so that the hex escape does not swallow the
    // letters a to f.
    const Case cases[] = {
        {"unknown letter",
         "X\x01"
         "abcdefgh",
         true},
        {"lower-case letter", "c\x01" + Bytes({1, 0, 0, 0}) + "a", true},
        {"tag cut", "I", true},
        {"integer cut", "I\x03" + Bytes({1, 2, 3}), true},
        {"stamp cut", "S\x0B" + Bytes({0x20, 0x04}), true},
        {"text longer than the data", "C\x01" + Bytes({9, 0, 0, 0}) + "abc", true},
        {"utf-16 counts two bytes a unit", "C\x01" + Bytes({2, 0, 0, 0}) + "ab", false},
        {"forged huge binary length", "O\x0F" + Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + "abc", true},
        {"bcd length past the end", "H\x08" + Bytes({200}) + "1.5", true},
    };
    for (const Case& c : cases) {
        // The same bytes go through measuring (0), reading (1) and skipping (2), each on a fresh
        // stream, so all three must detect the fault themselves.
        for (int op = 0; op < 3; ++op) {
            TMemoryStream s(c.bytes);
            try {
                if (op == 0) PackageValueSize(s, c.utf8);
                if (op == 1) ReadPackageValue(s, c.utf8);
                if (op == 2) SkipPackageValue(s, c.utf8);
                ADD_FAILURE() << c.what << " op " << op << ": no error";
            } catch (const EMirrovanError& e) {
                EXPECT_STREQ(e.what(), "Bad package") << c.what;
                EXPECT_EQ(e.Code(), 1) << c.what;
            }
            EXPECT_EQ(s.Position(), 0) << c.what << " op " << op;  // nothing consumed
        }
    }
}

TEST_F(PackageValuesTest, IntegerOutOfRangeWritesNothing) {
    TMemoryStream s;
    // 2^31 is one more than the largest 32-bit integer, 2147483647.
    EXPECT_THROW(WritePackageValue(s, 3, TVariant::FromInt(1LL << 31), true), EConvertError);
    EXPECT_THROW(WritePackageValue(s, 3, TVariant::FromString("abc"), true), EConvertError);
    // The conversion has to come before the tag is written; otherwise the stream would be left
    // with a tag that has no data.
    EXPECT_EQ(s.Size(), 0);
}

TEST_F(PackageValuesTest, LetterOfEveryFieldType) {
    // The letter that follows from the type alone, with O for types that have none of their own.
    // The written letter can differ: a null is written as N, and a decimal in a field of type 6 as
    // H.
    const std::pair<int, char> cases[] = {{0, 'O'},  {1, 'C'},  {2, 'I'},  {3, 'I'},  {4, 'I'},  {5, 'O'},
                                          {6, 'F'},  {7, 'O'},  {8, 'H'},  {9, 'D'},  {10, 'T'}, {11, 'S'},
                                          {15, 'O'}, {16, 'M'}, {25, 'J'}, {24, 'O'}, {255, 'O'}};
    for (auto [type, letter] : cases) EXPECT_EQ(PackageValueLetter(static_cast<uint8_t>(type)), letter) << type;
}

}  // namespace
}  // namespace mirro
