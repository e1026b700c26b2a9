/*
 * Converts between the 10-byte extended format and doubles, 64-bit integers and scaled decimals,
 * using integer arithmetic on the bits. Conversions to extended find the top set bit, shift it to
 * bit 63 and let Make pack the bytes. Conversions from extended take the number apart with Split,
 * deal with special values first, then shift the significand and round by the dropped bits. The
 * two decimal functions round differently: ties to even on the way in, half away from zero on the
 * way out.
 */
#include "engine/package/PackageExtended.h"

#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/Exception.h"

namespace mirro {

namespace {

constexpr int kBias = 16383;
constexpr uint16_t kMaxExp = 0x7FFF;
constexpr uint64_t kIntBit = 1ULL << 63;

TExtended Make(bool negative, uint16_t exponent, uint64_t significand) {
    TExtended x{};
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(significand >> (8 * i));
    // The mask keeps the exponent to 15 bits so that it cannot spill into the sign bit.
    uint16_t se = static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent & kMaxExp));
    x[8] = static_cast<uint8_t>(se);
    x[9] = static_cast<uint8_t>(se >> 8);
    return x;
}

struct Parts {
    bool negative;
    uint16_t exponent;
    uint64_t significand;
};

Parts Split(const TExtended& x) {
    Parts p{};
    for (int i = 7; i >= 0; --i) p.significand = (p.significand << 8) | x[i];
    uint16_t se = static_cast<uint16_t>(x[8] | (x[9] << 8));
    p.negative = (se & 0x8000) != 0;
    p.exponent = se & kMaxExp;
    return p;
}

uint64_t Pow10(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// 128-bit unsigned arithmetic in two halves.
struct U128 {
    uint64_t hi = 0, lo = 0;
};

// Schoolbook multiplication on 32-bit halves. mid adds three values below 2^32, so it cannot
// overflow, and its upper half is the carry into hi.
U128 Mul64(uint64_t a, uint64_t b) {
    uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    U128 r;
    r.lo = (p00 & 0xFFFFFFFFu) | (mid << 32);
    r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    return r;
}

bool BitSet(const U128& v, int bit) { return bit >= 64 ? ((v.hi >> (bit - 64)) & 1) != 0 : ((v.lo >> bit) & 1) != 0; }

// v >> shift, 0 < shift < 128.
U128 ShiftRight(const U128& v, int shift) {
    U128 r;
    if (shift >= 64) {
        r.lo = shift == 64 ? v.hi : v.hi >> (shift - 64);
    } else {
        // Needs shift > 0: with 0 the left shift would be by 64, which is undefined.
        r.lo = (v.lo >> shift) | (v.hi << (64 - shift));
        r.hi = v.hi >> shift;
    }
    return r;
}

[[noreturn]] void Fail(const std::string& what) { throw EConvertError(what); }

}  // namespace

TExtended DoubleToExtended(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    bool negative = (bits >> 63) != 0;
    int e = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((1ULL << 52) - 1);
    // Infinity keeps only the integer bit. A NaN also gets bit 62 set, which makes it quiet, and
    // carries its fraction along.
    if (e == 0x7FF) return Make(negative, kMaxExp, kIntBit | (frac != 0 ? (1ULL << 62) | (frac << 11) : 0));
    if (e == 0) {
        if (frac == 0) return Make(negative, 0, 0);
        // A subnormal is frac * 2^-1074 and becomes a normal extended number. For frac = 1, msb is
        // 0, the exponent 16383 - 1074 = 15309 and the significand 2^63.
        int msb = 63 - std::countl_zero(frac);
        return Make(negative, static_cast<uint16_t>(kBias + msb - 1074), frac << (63 - msb));
    }
    return Make(negative, static_cast<uint16_t>(e - 1023 + kBias), kIntBit | (frac << 11));
}

double ExtendedToDouble(const TExtended& x) {
    Parts p = Split(x);
    uint64_t sign = p.negative ? 1ULL << 63 : 0;
    if (p.exponent == kMaxExp) {
        // The shift drops the integer bit, so infinity is recognized whether or not that bit is
        // set.
        if ((p.significand << 1) == 0) return std::bit_cast<double>(sign | 0x7FF0000000000000ULL);
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (p.significand == 0) return std::bit_cast<double>(sign);
    // value = significand * 2^(E - 63), normalized so that bit 63 is set
    int E = (p.exponent == 0 ? 1 : p.exponent) - kBias;
    // The significand is not zero here, so lead is at most 63 and the shift below is defined.
    int lead = std::countl_zero(p.significand);
    uint64_t m = p.significand << lead;
    E -= lead;
    if (E > 1023) return std::bit_cast<double>(sign | 0x7FF0000000000000ULL);
    // number of low bits of m to drop: 11 for a normal double, more below it
    int drop = E >= -1022 ? 11 : 11 + (-1022 - E);
    uint64_t q;
    // From 65 dropped bits on, the value is below 2^-1075, half of the smallest subnormal, and
    // rounds to zero. Exactly 64 needs its own branch because shifting a 64-bit value by 64 is
    // undefined.
    if (drop >= 65) {
        q = 0;
    } else {
        bool half, rest;
        if (drop == 64) {
            q = 0;
            half = (m >> 63) != 0;
            rest = (m << 1) != 0;
        } else {
            q = m >> drop;
            half = ((m >> (drop - 1)) & 1) != 0;
            rest = (m & ((1ULL << (drop - 1)) - 1)) != 0;
        }
        // Ties to even: an exact half rounds up only when q is odd.
        if (half && (rest || (q & 1))) ++q;
    }
    if (E >= -1022) {
        // Rounding up 53 one bits carries to 2^53. Halving q and raising E keeps the value, but
        // can push it past the largest double.
        if (q == (1ULL << 53)) {
            q >>= 1;
            ++E;
            if (E > 1023) return std::bit_cast<double>(sign | 0x7FF0000000000000ULL);
        }
        // The mask removes the leading bit, which a double does not store. For 1.0, q is 2^52 and
        // E is 0, giving exponent field 1023 and fraction 0.
        return std::bit_cast<double>(sign | (static_cast<uint64_t>(E + 1023) << 52) | (q & ((1ULL << 52) - 1)));
    }
    return std::bit_cast<double>(sign | q);  // subnormal; q == 2^52 is the smallest normal
}

TExtended Int64ToExtended(int64_t value) {
    bool negative = value < 0;
    // Negating as unsigned also works for the smallest int64_t, whose magnitude 2^63 has no
    // positive signed form.
    uint64_t a = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (a == 0) return Make(false, 0, 0);
    int msb = 63 - std::countl_zero(a);
    return Make(negative, static_cast<uint16_t>(kBias + msb), a << (63 - msb));
}

// Binary long division: the integer part supplies the first bits of m, and the remainder supplies
// the rest one at a time. For 2.5 (value 25, scale 1), ip = 2 gives bits 10 and E = 1, then r = 5
// of 10 gives a 1 followed by zeros, so m starts with 101.
TExtended DecimalToExtended(const TDecimal& value) {
    if (value.scale < 0 || value.scale > 18) Fail(fmt::format("Decimal scale {} out of range", value.scale));
    if (value.scale == 0 || value.value == 0) return Int64ToExtended(value.value);
    bool negative = value.value < 0;
    uint64_t a = negative ? 0 - static_cast<uint64_t>(value.value) : static_cast<uint64_t>(value.value);
    uint64_t d = Pow10(value.scale);
    uint64_t ip = a / d, r = a % d;  // r < d < 2^60, so 2r never overflows
    uint64_t m = 0;
    int bits = 0, E = 0;
    if (ip != 0) {
        int msb = 63 - std::countl_zero(ip);
        m = ip;
        bits = msb + 1;
        E = msb;
    }
    auto nextBit = [&r, d]() {
        r <<= 1;
        if (r >= d) {
            r -= d;
            return 1ULL;
        }
        return 0ULL;
    };
    // Ends because a is not zero: when ip is 0, r is not, and its doubling reaches d sooner or
    // later.
    while (bits < 64) {
        uint64_t bit = nextBit();
        if (bits == 0) {
            --E;
            if (!bit) continue;  // leading zeros of a value below 1
        }
        m = (m << 1) | bit;
        ++bits;
    }
    // guard is the first bit beyond the 64 kept, and a remaining r means that something nonzero
    // follows it.
    uint64_t guard = nextBit();
    bool sticky = r != 0;
    if (guard && (sticky || (m & 1))) {
        ++m;
        // All 64 bits were ones and the increment wrapped to 0; the true result 2^64 is kept as
        // 2^63 with E one higher.
        if (m == 0) {
            m = kIntBit;
            ++E;
        }
    }
    return Make(negative, static_cast<uint16_t>(E + kBias), m);
}

TDecimal ExtendedToDecimal(const TExtended& x, int scale) {
    if (scale < 0 || scale > 18) Fail(fmt::format("Decimal scale {} out of range", scale));
    Parts p = Split(x);
    if (p.exponent == kMaxExp) Fail("Invalid floating point value for a decimal");
    if (p.significand == 0) return TDecimal{0, scale};
    // value * 10^scale = significand * 10^scale * 2^k
    int k = (p.exponent == 0 ? 1 : p.exponent) - kBias - 63;
    U128 prod = Mul64(p.significand, Pow10(scale));
    uint64_t mag;
    if (k >= 0) {
        // No fraction is left to round, but the left shift must not lose bits. Testing k > 0 first
        // avoids a shift by 64.
        if (prod.hi != 0 || k >= 64 || (k > 0 && (prod.lo >> (64 - k)) != 0)) Fail("Decimal value out of range");
        mag = prod.lo << k;
    } else {
        int shift = -k;
        // The product is below 2^64 * 10^18 < 2^124, so after such a shift it is under one half
        // and rounds to 0.
        if (shift >= 128) {
            mag = 0;
        } else {
            U128 q = ShiftRight(prod, shift);
            if (q.hi != 0) Fail("Decimal value out of range");
            mag = q.lo;
            // The highest dropped bit alone decides. For 2.5 at scale 0, shift is 62, mag is 2 and
            // bit 61 is set, giving 3.
            if (BitSet(prod, shift - 1)) {  // half away from zero
                if (mag == std::numeric_limits<uint64_t>::max()) Fail("Decimal value out of range");
                ++mag;
            }
        }
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (p.negative) {
        if (mag > kMax + 1) Fail("Decimal value out of range");
        // The magnitude 2^63 is valid only as a negative result, and is returned directly because
        // it does not fit int64_t before negation.
        return TDecimal{mag == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag), scale};
    }
    if (mag > kMax) Fail("Decimal value out of range");
    return TDecimal{static_cast<int64_t>(mag), scale};
}

}  // namespace mirro
