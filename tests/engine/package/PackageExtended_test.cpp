/*
 * Tests the conversions between double, int64 or scaled decimal and the 10-byte extended format,
 * in which a 64-bit significand with an explicit top bit comes first, then a 15-bit exponent
 * biased by 16383, with the sign in the highest bit. Conversions into the format are compared as
 * bytes or sent back again, while Make builds values by hand for cases that no double reaches.
 * Widening a double is exact, so rounding matters only on the way back, and it differs by target:
 * ties go to even for a double but away from zero for a decimal.
 */
#include "engine/package/PackageExtended.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/Exception.h"

namespace mirro {
namespace {

// Lists the bytes in memory order, lowest significand byte first, so the exponent comes last and
// byte-swapped: 0x3FFF shows as "FF 3F".
std::string Hex(const TExtended& x) {
    std::string out;
    for (uint8_t b : x) out += fmt::format("{:02X} ", b);
    out.pop_back();
    return out;
}

// The exponent is the biased one and must stay below 0x8000, as its top bit would land on the
// sign. Nothing is normalized, which lets a test pass a significand without its top bit. For
// example, exponent 16383 with significand 1 << 63 is 1.0.
TExtended Make(bool negative, uint16_t exponent, uint64_t significand) {
    TExtended x{};
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(significand >> (8 * i));
    x[8] = static_cast<uint8_t>(exponent);
    x[9] = static_cast<uint8_t>((exponent >> 8) | (negative ? 0x80 : 0));
    return x;
}

TEST(PackageExtended, DoublesHaveTheirExactBytes) {
    struct Case {
        double value;
        const char* bytes;
    };
    // Worked out for -2.5 = -1.25 * 2^1: the significand is 1.25 * 2^63 = 0xA000000000000000 and
    // the exponent 16384 = 0x4000, which the sign turns into 0xC000. The smallest subnormal
    // double, 2^-1074, becomes a normalized number here with exponent 16383 - 1074 = 0x3BCD.
    const Case cases[] = {
        {0.0, "00 00 00 00 00 00 00 00 00 00"},
        {-0.0, "00 00 00 00 00 00 00 00 00 80"},
        {1.0, "00 00 00 00 00 00 00 80 FF 3F"},
        {-2.5, "00 00 00 00 00 00 00 A0 00 C0"},
        {0.1, "00 D0 CC CC CC CC CC CC FB 3F"},
        {std::numeric_limits<double>::infinity(), "00 00 00 00 00 00 00 80 FF 7F"},
        {std::numeric_limits<double>::denorm_min(), "00 00 00 00 00 00 00 80 CD 3B"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(DoubleToExtended(c.value)), c.bytes) << c.value;
}

// A double's 53 significant bits fit into 64, so values must come back equal, with no tolerance.
TEST(PackageExtended, DoublesRoundTrip) {
    const double values[] = {0.0,
                             1.0,
                             -1.0,
                             0.1,
                             1234.5,
                             -987654321.123456789,
                             1e300,
                             -1e-300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             3 * std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min() / 3,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        double back = ExtendedToDouble(DoubleToExtended(v));
        EXPECT_EQ(back, v) << v;
        // Needed next to the comparison because 0.0 == -0.0 holds and would hide a lost sign. NaN
        // equals nothing, itself included, hence isnan below.
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << v;
    }
    EXPECT_TRUE(std::signbit(ExtendedToDouble(DoubleToExtended(-0.0))));
    EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::numeric_limits<double>::quiet_NaN()))));
}

// Going from 64 to 53 bits drops the lowest 11, so bit 11 is worth 2^-52 next to 1.0 and bit 10
// alone is an exact tie. 1 << 10 lies halfway above an even significand and goes down; 3 << 10
// lies halfway above an odd one and goes up to 1 + 2 * 2^-52. Below the normal range more bits are
// dropped, and the same rule must hold there: 0.5 of the smallest subnormal gives 0, 0.75 gives
// the subnormal.
TEST(PackageExtended, ExtendedToDoubleRoundsToNearestEven) {
    const uint64_t one = 1ULL << 63;
    struct Case {
        const char* what;
        TExtended x;
        double value;
    };
    const Case cases[] = {
        {"tie goes to even (down)", Make(false, 16383, one | (1ULL << 10)), 1.0},
        {"tie goes to even (up)", Make(false, 16383, one | (3ULL << 10)), 1.0 + 2 * 0x1p-52},
        {"above the tie rounds up", Make(false, 16383, one | (1ULL << 10) | 1), 1.0 + 0x1p-52},
        {"below the tie rounds down", Make(true, 16383, one | ((1ULL << 10) - 1)), -1.0},
        {"carry into the exponent", Make(false, 16383, ~0ULL), 2.0},
        {"too large is infinity", Make(false, 16383 + 1024, one), std::numeric_limits<double>::infinity()},
        {"smallest subnormal", Make(false, 16383 - 1074, one), 0x1p-1074},
        {"half the smallest subnormal ties to 0", Make(false, 16383 - 1075, one), 0.0},
        {"three quarters of it rounds up", Make(false, 16383 - 1075, one | (one >> 1)), 0x1p-1074},
        {"far below is 0", Make(false, 1, one), 0.0},
        {"an extended denormal is 0", Make(false, 0, 12345), 0.0},
        {"unnormalized significand", Make(false, 16383 + 2, 1ULL << 61), 1.0},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtendedToDouble(c.x), c.value) << c.what;
}

TEST(PackageExtended, IntegersAreExact) {
    // 9007199254740993 is 2^53 + 1, which no double can hold, so a detour through double would be
    // caught. The minimum has the magnitude 2^63, which does not fit a positive int64.
    const int64_t values[] = {
        0, 1, -1, 9007199254740993LL, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    for (int64_t v : values) {
        TExtended x = Int64ToExtended(v);
        EXPECT_EQ(ExtendedToDecimal(x, 0), (TDecimal{v, 0})) << v;
        EXPECT_EQ(x, DecimalToExtended(TDecimal{v, 0})) << v;
    }
    EXPECT_EQ(Hex(Int64ToExtended(std::numeric_limits<int64_t>::min())), "00 00 00 00 00 00 00 80 3E C0");
}

TEST(PackageExtended, DecimalsComeBackExactlyAtTheirScale) {
    // 0.1 is the nearest extended number, as an x87 would round it
    EXPECT_EQ(Hex(DecimalToExtended(TDecimal{1, 1})), "CD CC CC CC CC CC CC CC FB 3F");
    // Extremes of value and scale: 64 significant bits must be enough to recover each int64 once
    // the result is rounded at the same scale.
    const TDecimal fixed[] = {{std::numeric_limits<int64_t>::max(), 6},
                              {std::numeric_limits<int64_t>::min(), 18},
                              {std::numeric_limits<int64_t>::max(), 18},
                              {1, 18},
                              {-1, 18},
                              {123456789012345678LL, 6},
                              {-999999999999999999LL, 5},
                              {5, 1},
                              {0, 4}};
    for (const TDecimal& d : fixed)
        EXPECT_EQ(ExtendedToDecimal(DecimalToExtended(d), d.scale), d) << d.value << " scale " << d.scale;
    // a reproducible sweep over all scales and magnitudes
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    // The fixed seed makes each run produce the same numbers, and ASSERT stops at the first
    // mismatch instead of reporting up to 20000.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top six bits give 0..63, the remainder 0..62, so bits is 1..63. The shift below is
        // then 63..1, never the undefined 64, and the magnitude stays under 2^63, so it can be
        // negated without overflow.
        int bits = 1 + static_cast<int>((seed >> 58) % 63);  // 1..63 bits of magnitude
        uint64_t mag = (seed ^ (seed << 13)) >> (64 - bits);
        int64_t v = static_cast<int64_t>(mag);
        if (seed & 1) v = -v;
        TDecimal d{v, static_cast<int>(i % 19)};
        ASSERT_EQ(ExtendedToDecimal(DecimalToExtended(d), d.scale), d) << d.value << " scale " << d.scale;
    }
}

TEST(PackageExtended, DecimalConversionLimits) {
    // 0.125 is exact in binary, so at scale 2 this is a true tie at 12.5; rounding to even would
    // give 12.
    EXPECT_EQ(ExtendedToDecimal(DoubleToExtended(0.125), 2), (TDecimal{13, 2}));  // half away from zero
    EXPECT_EQ(ExtendedToDecimal(DoubleToExtended(-0.125), 2), (TDecimal{-13, 2}));
    EXPECT_EQ(ExtendedToDecimal(DoubleToExtended(1e-30), 18), (TDecimal{0, 18}));
    // The scaled value has to fit an int64, about 9.22e18: 1e19 is too large as it stands, and
    // 1e10 becomes 1e20 at scale 10. A scale above 18 is refused in both directions.
    EXPECT_THROW(ExtendedToDecimal(DoubleToExtended(1e19), 0), EConvertError);
    EXPECT_THROW(ExtendedToDecimal(DoubleToExtended(1e10), 10), EConvertError);
    EXPECT_THROW(ExtendedToDecimal(DoubleToExtended(std::numeric_limits<double>::infinity()), 0), EConvertError);
    EXPECT_THROW(ExtendedToDecimal(DoubleToExtended(1.0), 19), EConvertError);
    EXPECT_THROW(DecimalToExtended(TDecimal{1, 19}), EConvertError);
}

}  // namespace
}  // namespace mirro
