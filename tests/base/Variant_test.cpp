/*
 * Covers the variant value type, the decimal it can hold (an int64_t and a scale: -5 with scale 2
 * is -0.05) and the conversions between floating point and text, under a locale whose decimal
 * separator is a comma. The suite sets that locale once before its first test and restores the
 * classic one after the last, so a conversion that followed the locale would fail here. Fractions
 * round half away from zero, and input that cannot be converted raises EConvertError.
 */
#include "base/Variant.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "CommaLocale.h"
#include "base/Exception.h"
#include "base/NumText.h"

using namespace mirro;

namespace {

// Every test here runs under a locale with "," as decimal separator.
class VariantTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        cLocaleHasComma_ = test::UseCommaLocale();
        if (!cLocaleHasComma_)
            std::fprintf(stderr, "note: no comma-decimal C locale could be set; only the C++ locale has one\n");
    }
    static void TearDownTestSuite() { test::RestoreClassicLocale(); }
    // False when no C locale with a comma could be set; the tests still run then, with the comma
    // in the C++ locale only.
    static bool cLocaleHasComma_;
};
bool VariantTest::cLocaleHasComma_ = false;

}  // namespace

TEST_F(VariantTest, LocaleReallyUsesComma) {
    // the C++ global locale has "," in any case
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    if (cLocaleHasComma_) {
        EXPECT_TRUE(test::CommaLocaleActive());
    }
}

TEST_F(VariantTest, DecimalToString) {
    struct Case {
        TDecimal d;
        const char* text;
    } cases[] = {
        {{-5, 2}, "-0.05"},
        {{5, 2}, "0.05"},
        {{12, 0}, "12"},
        {{-12, 0}, "-12"},
        {{0, 0}, "0"},
        {{0, 2}, "0.00"},
        {{150, 2}, "1.50"},
        {{12345, 2}, "123.45"},
        {{-12345, 2}, "-123.45"},
        {{-1, 4}, "-0.0001"},
        {{100, 2}, "1.00"},
        {{std::numeric_limits<int64_t>::min(), 0}, "-9223372036854775808"},
        {{std::numeric_limits<int64_t>::min(), 4}, "-922337203685477.5808"},
        {{std::numeric_limits<int64_t>::max(), 18}, "9.223372036854775807"},
        {{1, 18}, "0.000000000000000001"},
    };
    // Goes both ways: the text must match to the last zero, and reading it back at the same scale
    // must give the same number and scale. The int64_t minimum matters because its positive
    // counterpart does not fit, so simply negating it would overflow.
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalToString(c.d), c.text);
        EXPECT_EQ(StringToDecimal(c.text, c.d.scale), c.d) << c.text;
    }
}

// The result is the text's value times ten to the power of the scale, rounded once. 1.005 at scale
// 2 is 100.5 and gives 101; through a double it would give 100, as the nearest double lies just
// below 1.005. -0.05 at scale 1 is -0.5 and gives -1, and 9.99 at scale 1 is 99.9 and carries to
// 100, that is 10.0.
TEST_F(VariantTest, StringToDecimalRoundsHalfAwayFromZero) {
    struct Case {
        const char* text;
        int scale;
        int64_t value;
    } cases[] = {
        {"-0.05", 2, -5},
        {"-0.05", 1, -1},
        {"0.05", 1, 1},
        {"0.049", 1, 0},
        {"-0.049", 1, 0},
        {"1.005", 2, 101},
        {"-1.005", 2, -101},
        {"2.5", 0, 3},
        {"-2.5", 0, -3},
        {"12", 0, 12},
        {"12", 3, 12000},
        {"  7.1 ", 1, 71},
        {"+3", 0, 3},
        {".5", 1, 5},
        {"5.", 0, 5},
        {"0", 4, 0},
        {"-0", 2, 0},
        {"000123.4500", 2, 12345},
        {"1e2", 0, 100},
        {"1.5E-1", 2, 15},
        {"-2.5e0", 0, -3},
        {"0.00001", 4, 0},
        {"0.00005", 4, 1},
        {"9.99", 1, 100},
        {"-9223372036854775808", 0, std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", 0, std::numeric_limits<int64_t>::max()},
        {"922337203685477.58074", 4, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(StringToDecimal(c.text, c.scale), (TDecimal{c.value, c.scale})) << c.text;
}

TEST_F(VariantTest, StringToDecimalRejects) {
    for (const char* bad : {"", " ", "abc", "1,5", "1.2.3", "--1", "1e", "1e+", "0x10", "1 2", ".", "-", "1.5x"})
        EXPECT_THROW(StringToDecimal(bad, 2), EConvertError) << bad;
    EXPECT_THROW(StringToDecimal("9223372036854775808", 0), EConvertError);
    // The limit applies to the scaled number: times 100 this is 9223372036854775808, one more than
    // int64_t can hold.
    EXPECT_THROW(StringToDecimal("92233720368547758.08", 2), EConvertError);
    EXPECT_THROW(StringToDecimal("1", -1), EConvertError);
    EXPECT_THROW(StringToDecimal("1e30", 0), EConvertError);
    EXPECT_THROW(StringToDecimal("922337203685477.58075", 4), EConvertError);  // rounds past the maximum
}

TEST_F(VariantTest, Kinds) {
    EXPECT_EQ(TVariant().Kind(), TVarKind::Null);
    EXPECT_TRUE(TVariant::Null().IsNull());
    EXPECT_EQ(TVariant::FromBool(true).Kind(), TVarKind::Bool);
    EXPECT_EQ(TVariant::FromInt(1).Kind(), TVarKind::Int);
    EXPECT_EQ(TVariant::FromDouble(1).Kind(), TVarKind::Double);
    EXPECT_EQ(TVariant::FromDecimal({1, 1}).Kind(), TVarKind::Decimal);
    EXPECT_EQ(TVariant::FromString("x").Kind(), TVarKind::String);
    EXPECT_EQ(TVariant::FromDateTime(1, TDateKind::Date).Kind(), TVarKind::DateTime);
    EXPECT_EQ(TVariant::FromDateTime(1, TDateKind::Date).DateKind(), TDateKind::Date);
    EXPECT_EQ(TVariant::FromArray({}).Kind(), TVarKind::Array);
}

TEST_F(VariantTest, DoubleTextIsShortestRoundTripWithPoint) {
    // The expected text is the shortest that reads back as the same double: 1.0 / 3.0 needs
    // sixteen digits, 100.0 needs no fraction. Exponents have a capital E and no plus sign or
    // padding.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.5, "1.5"},
        {100.0, "100"},
        {0.0, "0"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {123456.789, "123456.789"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TVariant::FromDouble(c.v).AsString(), c.text);
        EXPECT_EQ(FloatToStr(c.v), c.text);
        EXPECT_EQ(StrToFloat(c.text), c.v) << c.text;
        EXPECT_EQ(TVariant::FromString(c.text).AsDouble(), c.v) << c.text;
    }
    // round trip of awkward values
    for (double v : {0.1 + 0.2, 2.675, 1e-300, 1.7976931348623157e308, -4.9e-324, 123456789012345678.0}) {
        // The values reach from the smallest subnormal to the largest finite double. The text may
        // differ from the literal above, but reading it must give an equal value.
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << FloatToStr(v);
        EXPECT_EQ(FloatToStr(v).find(','), std::string::npos);
    }
}

TEST_F(VariantTest, StrToFloatRejectsCommaAndGarbage) {
    for (const char* bad : {"1,5", "", "abc", "1.5.5", "1e", "--1", "0x1p3", "1 5"}) {
        // The three ways in must agree: the Try form answers false, the other two raise. C's
        // strtod would read 0x1p3 as 8, so hex floats have to be ruled out explicitly.
        double v = 0;
        EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
        EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
        EXPECT_THROW(TVariant::FromString(bad).AsDouble(), EConvertError) << bad;
    }
    EXPECT_EQ(StrToFloat(" -.5 "), -0.5);
    EXPECT_EQ(StrToFloat("+2E+2"), 200.0);
    // Infinity and not-a-number are accepted as text, so a caller that needs a finite number must
    // check for it. Further down, AsInt64 raises for NAN and AsDecimal for INFINITY.
    EXPECT_TRUE(std::isinf(StrToFloat("INF")));
    EXPECT_TRUE(std::isnan(StrToFloat("nan")));
    try {
        StrToFloat("1,5");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
    }
}

TEST_F(VariantTest, ToInt64) {
    EXPECT_EQ(TVariant().AsInt64(), 0);
    EXPECT_EQ(TVariant::FromBool(true).AsInt64(), 1);
    EXPECT_EQ(TVariant::FromDouble(2.5).AsInt64(), 3);
    EXPECT_EQ(TVariant::FromDouble(-2.5).AsInt64(), -3);
    EXPECT_EQ(TVariant::FromDouble(2.4999).AsInt64(), 2);
    EXPECT_EQ(TVariant::FromDecimal({-25, 1}).AsInt64(), -3);
    EXPECT_EQ(TVariant::FromDecimal({-24, 1}).AsInt64(), -2);
    EXPECT_EQ(TVariant::FromDecimal({12345, 2}).AsInt64(), 123);
    EXPECT_EQ(TVariant::FromString(" 42 ").AsInt64(), 42);
    EXPECT_EQ(TVariant::FromString("-9223372036854775808").AsInt64(), std::numeric_limits<int64_t>::min());
    // Text with a fraction is rounded like a number, 12.5 to 13, and not refused as StrToInt would
    // do.
    EXPECT_EQ(TVariant::FromString("12.5").AsInt64(), 13);
    EXPECT_THROW(TVariant::FromString("12,5").AsInt64(), EConvertError);
    EXPECT_THROW(TVariant::FromString("abc").AsInt64(), EConvertError);
    // 1e19 is above the int64_t maximum of about 9.22e18. In C++ casting such a double, or NAN, to
    // an integer is undefined, so the range has to be checked before the cast.
    EXPECT_THROW(TVariant::FromDouble(1e19).AsInt64(), EConvertError);
    EXPECT_THROW(TVariant::FromDouble(NAN).AsInt64(), EConvertError);
    EXPECT_THROW(TVariant::FromArray({}).AsInt64(), EConvertError);
}

TEST_F(VariantTest, ToDecimal) {
    EXPECT_EQ(TVariant::FromDouble(0.1).AsDecimal(2), (TDecimal{10, 2}));
    EXPECT_EQ(TVariant::FromDouble(-0.05).AsDecimal(2), (TDecimal{-5, 2}));
    EXPECT_EQ(TVariant::FromDouble(-0.05).AsDecimal(1), (TDecimal{-1, 1}));
    // The double nearest to 2.675 is slightly smaller, so rounding its binary value would give
    // 267.
    EXPECT_EQ(TVariant::FromDouble(2.675).AsDecimal(2), (TDecimal{268, 2}));  // decided by its shortest text
    EXPECT_EQ(TVariant::FromInt(-7).AsDecimal(3), (TDecimal{-7000, 3}));
    // -0.05 is less than half and goes to 0, while -0.50 in the next line is exactly half and goes
    // to -1.
    EXPECT_EQ(TVariant::FromDecimal({-5, 2}).AsDecimal(0), (TDecimal{0, 0}));
    EXPECT_EQ(TVariant::FromDecimal({-50, 2}).AsDecimal(0), (TDecimal{-1, 0}));
    EXPECT_EQ(TVariant::FromDecimal({150, 2}).AsDecimal(4), (TDecimal{15000, 4}));
    EXPECT_EQ(TVariant::FromString("-0.05").AsDecimal(2), (TDecimal{-5, 2}));
    EXPECT_EQ(TVariant().AsDecimal(2), (TDecimal{0, 2}));
    EXPECT_THROW(TVariant::FromString("-0,05").AsDecimal(2), EConvertError);
    EXPECT_THROW(TVariant::FromInt(std::numeric_limits<int64_t>::max()).AsDecimal(1), EConvertError);
    EXPECT_THROW(TVariant::FromDouble(INFINITY).AsDecimal(1), EConvertError);
}

TEST_F(VariantTest, DecimalToDoubleIsCorrectlyRounded) {
    // EXPECT_EQ compares doubles exactly, so -5 with scale 2 has to land on the very double that
    // the literal -0.05 denotes, not merely close to it.
    EXPECT_EQ(TVariant::FromDecimal({-5, 2}).AsDouble(), -0.05);
    EXPECT_EQ(TVariant::FromDecimal({1, 1}).AsDouble(), 0.1);
    EXPECT_EQ(TVariant::FromDecimal({12345, 2}).AsDouble(), 123.45);
    EXPECT_EQ(TVariant::FromDecimal({12, 0}).AsDouble(), 12.0);
    EXPECT_EQ(TVariant::FromDecimal({-5, 2}).AsString(), "-0.05");
    EXPECT_EQ(TVariant::FromDecimal({150, 2}).AsString(), "1.50");
    EXPECT_EQ(TVariant::FromDecimal({12, 0}).AsString(), "12");
}

TEST_F(VariantTest, ToString) {
    EXPECT_EQ(TVariant().AsString(), "");
    EXPECT_EQ(TVariant::FromBool(true).AsString(), "True");
    EXPECT_EQ(TVariant::FromBool(false).AsString(), "False");
    EXPECT_EQ(TVariant::FromInt(-1234567).AsString(), "-1234567");  // no thousands separator
    EXPECT_EQ(TVariant::FromString(std::string("a\0b", 3)).AsString(), std::string("a\0b", 3));
    // The last field counts ten-thousandths of a second, so 1234 prints as .1234.
    TDateTime v = EncodeDateTime({2024, 3, 7}, {9, 5, 4, 1234});
    EXPECT_EQ(TVariant::FromDateTime(v).AsString(), "2024-03-07 09:05:04.1234");
    EXPECT_EQ(TVariant::FromDateTime(EncodeDate(1850, 1, 2), TDateKind::Date).AsString(), "1850-01-02");
    EXPECT_EQ(TVariant::FromDateTime(EncodeTime(23, 59, 59, 9999), TDateKind::Time).AsString(), "23:59:59.9999");
    EXPECT_THROW(TVariant::FromArray({}).AsString(), EConvertError);
}

TEST_F(VariantTest, ToDateTime) {
    TDateTime v = EncodeDateTime({2024, 3, 7}, {9, 5, 4, 1234});
    EXPECT_EQ(TVariant::FromString("2024-03-07 09:05:04.1234").AsDateTime(), v);
    EXPECT_EQ(TVariant::FromString("2024-03-07T09:05:04.1234").AsDateTime(), v);
    EXPECT_EQ(TVariant::FromString("2024-03-07").AsDateTime(), EncodeDate(2024, 3, 7));
    EXPECT_EQ(TVariant::FromString("1850-06-15 18:00:00").AsDateTime(), EncodeDateTime({1850, 6, 15}, {18, 0, 0, 0}));
    EXPECT_EQ(TVariant::FromString("12:30").AsDateTime(), EncodeTime(12, 30, 0));
    // A short fraction is filled on the right: .5 is half a second, thus 5000 ten-thousandths.
    EXPECT_EQ(TVariant::FromString("12:30:15.5").AsDateTime(), EncodeTime(12, 30, 15, 5000));
    // Text that is a plain number is taken as the date-time number itself, just as a double is in
    // the next line.
    EXPECT_EQ(TVariant::FromString("36526.5").AsDateTime(), 36526.5);
    EXPECT_EQ(TVariant::FromDouble(36526.25).AsDateTime(), 36526.25);
    // the text of a variant reads back as the same value
    for (TDateTime x :
         {v, EncodeDateTime({1850, 1, 1}, {0, 0, 0, 1}), EncodeDateTime({2000, 1, 1}, {23, 59, 59, 9999})})
        EXPECT_EQ(TVariant::FromString(TVariant::FromDateTime(x).AsString()).AsDateTime(), x);
    // Fields are checked against calendar and clock: 2023 has no 29 February, and no day has an
    // hour 25. A date without its day is refused too, not completed.
    for (const char* bad : {"2023-02-29", "2024-03-07 25:00", "abc", "2024-03", "1,5"})
        EXPECT_THROW(TVariant::FromString(bad).AsDateTime(), EConvertError) << bad;
    EXPECT_THROW(TVariant::FromBool(true).AsDateTime(), EConvertError);
}

TEST_F(VariantTest, ToBool) {
    EXPECT_FALSE(TVariant().AsBool());
    EXPECT_TRUE(TVariant::FromInt(2).AsBool());
    EXPECT_FALSE(TVariant::FromDecimal({0, 2}).AsBool());
    // The words true and false are accepted without regard to the case used here, and so are 1 and
    // 0; another word such as yes raises instead of counting as false.
    EXPECT_TRUE(TVariant::FromString("TRUE").AsBool());
    EXPECT_FALSE(TVariant::FromString("false").AsBool());
    EXPECT_TRUE(TVariant::FromString("1").AsBool());
    EXPECT_FALSE(TVariant::FromString("0").AsBool());
    EXPECT_THROW(TVariant::FromString("yes").AsBool(), EConvertError);
}

TEST_F(VariantTest, ArraysAndEquality) {
    TVariant a = TVariant::FromArray({TVariant::FromInt(1), TVariant::FromString("x"), TVariant()});
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.Items()[1].AsString(), "x");
    // Null counts as no item and a single value as one, but Items() raises for a single value, so
    // a Count() above 0 does not mean that Items() may be called.
    EXPECT_EQ(TVariant().Count(), 0u);
    EXPECT_EQ(TVariant::FromInt(5).Count(), 1u);
    EXPECT_THROW(TVariant::FromInt(5).Items(), EConvertError);
    EXPECT_EQ(a, TVariant::FromArray({TVariant::FromInt(1), TVariant::FromString("x"), TVariant()}));
    EXPECT_FALSE(a == TVariant::FromArray({TVariant::FromInt(1), TVariant::FromString("y"), TVariant()}));
    EXPECT_EQ(TVariant(), TVariant::Null());
    // Equality converts nothing: the kind has to match as well as the number, and for date-times
    // the date kind too.
    EXPECT_FALSE(TVariant::FromInt(1) == TVariant::FromDouble(1));
    EXPECT_FALSE(TVariant::FromDateTime(1, TDateKind::Date) == TVariant::FromDateTime(1, TDateKind::TimeStamp));
    EXPECT_EQ(TVariant::FromDecimal({5, 1}), TVariant::FromDecimal({5, 1}));
}
