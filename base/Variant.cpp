/*
 * Holds one value of several kinds and converts it on request. The factory functions store a value
 * in v_, Kind derives the kind from the active alternative, and each As function switches on it,
 * raising EConvertError where no conversion exists. Decimals are an integer plus a count of
 * decimal places; their arithmetic runs on unsigned magnitudes, with the sign put back at the end.
 * Text is parsed digit by digit rather than through a double, so decimals stay exact. Dates carry
 * a separate kind that decides how they are printed and takes part in equality.
 */
#include "base/Variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/Exception.h"
#include "base/NumText.h"

namespace mirro {

namespace {

// Entry k is 10 to the power k. The last, k = 19, is the largest power of ten that fits 64
// unsigned bits, which is why Rescale treats larger drops separately.
constexpr uint64_t kPow10[] = {1ULL,
                               10ULL,
                               100ULL,
                               1000ULL,
                               10000ULL,
                               100000ULL,
                               1000000ULL,
                               10000000ULL,
                               100000000ULL,
                               1000000000ULL,
                               10000000000ULL,
                               100000000000ULL,
                               1000000000000ULL,
                               10000000000000ULL,
                               100000000000000ULL,
                               1000000000000000ULL,
                               10000000000000000ULL,
                               100000000000000000ULL,
                               1000000000000000000ULL,
                               10000000000000000000ULL};

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Subtracting in unsigned arithmetic also works for the smallest int64, whose negation would
// overflow as a signed value; it yields 2^63.
uint64_t Magnitude(int64_t v) {
    return v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Signed result from a magnitude; false when it does not fit int64.
bool FromMagnitude(uint64_t mag, bool neg, int64_t& out) {
    constexpr uint64_t kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (neg) {
        // The negative side reaches one further than the positive one. That single magnitude,
        // 2^63, has no positive int64 to negate, so it is mapped to the minimum directly.
        if (mag > kMaxPos + 1) return false;
        out = mag == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
    } else {
        if (mag > kMaxPos) return false;
        out = static_cast<int64_t>(mag);
    }
    return true;
}

// Parses "[+-]digits[.digits][(e|E)[+-]digits]" into a decimal at `scale`,
// rounding half away from zero. 0 ok, 1 syntax error, 2 out of range.
int ParseDecimal(const std::string& text, int scale, int64_t& out) {
    if (scale < 0) return 1;
    const std::string s = TrimBlanks(text);
    size_t i = 0, n = s.size();
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    std::string digits;  // all mantissa digits, no leading zeros
    int fracDigits = 0;
    bool anyDigit = false, dot = false;
    for (; i < n; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (dot) ++fracDigits;
            // For "0.05" the digits are just "5" with fracDigits 2. Dropping leading zeros lets
            // the length test further down judge the real size of the number.
            if (!(digits.empty() && c == '0')) digits += c;  // leading zeros only count as places
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (!anyDigit) return 1;
    int64_t exp = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            eneg = s[i] == '-';
            ++i;
        }
        if (i >= n) return 1;
        int64_t e = 0;
        for (; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9') return 1;
            // The exponent stops growing once it reaches 100000, so a long run of digits cannot
            // overflow it. The remaining characters are still checked to be digits.
            if (e < 100000) e = e * 10 + (s[i] - '0');
        }
        exp = eneg ? -e : e;
    }
    if (i != n) return 1;
    // Zero is settled before the exponent counts, so "0e999" is 0 and not out of range.
    if (digits.empty()) {
        out = 0;
        return 0;
    }
    // value = digits * 10^(exp - fracDigits); wanted: value * 10^scale
    int64_t shift = exp - fracDigits + scale;
    std::string keep = digits;
    bool roundUp = false;
    if (shift < 0) {
        int64_t drop = -shift;
        // With more places dropped than there are digits, the value is below a tenth of the last
        // kept place and becomes 0: "0.004" at scale 1. With equally many, the first digit still
        // decides, so "0.06" at scale 1 gives 0.1.
        if (drop > static_cast<int64_t>(keep.size())) {
            keep.clear();
        } else {
            size_t k = keep.size() - static_cast<size_t>(drop);
            // For rounding half away from zero the first dropped digit is enough; later ones
            // cannot change the outcome.
            roundUp = keep[k] >= '5';
            keep.resize(k);
        }
        shift = 0;
    }
    // The largest uint64 has 20 digits and keep has no leading zeros, so anything longer cannot
    // fit. This also bounds the multiplying loop below when the exponent is huge.
    if (keep.size() + static_cast<size_t>(shift) > 20) return 2;
    uint64_t mag = 0;
    for (char c : keep) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        // The limit is tested before multiplying, because unsigned overflow would wrap silently.
        if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) return 2;
        mag = mag * 10 + d;
    }
    if (roundUp) {
        if (mag == std::numeric_limits<uint64_t>::max()) return 2;
        ++mag;
    }
    // A shift is left here only when no digits were dropped, so rounding and scaling up never
    // meet.
    for (int64_t k = 0; k < shift; ++k) {
        if (mag > std::numeric_limits<uint64_t>::max() / 10) return 2;
        mag *= 10;
    }
    if (!FromMagnitude(mag, neg, out)) return 2;
    return 0;
}

// Rescales a decimal, rounding half away from zero when digits are dropped.
bool Rescale(const TDecimal& d, int scale, int64_t& out) {
    if (scale < 0 || d.scale < 0) return false;
    if (scale == d.scale) {
        out = d.value;
        return true;
    }
    uint64_t mag = Magnitude(d.value);
    bool neg = d.value < 0;
    // Adding places multiplies by ten for each: 15 at scale 1 becomes 1500 at scale 3. A product
    // that would overflow ends the conversion.
    if (scale > d.scale) {
        for (int k = d.scale; k < scale; ++k) {
            if (mag > std::numeric_limits<uint64_t>::max() / 10) return false;
            mag *= 10;
        }
    } else {
        int drop = d.scale - scale;
        // A magnitude is at most 2^63, about 9.2e18, which is less than half of 10^20. Dropping 20
        // or more places therefore always rounds to 0.
        if (drop > 19) {
            mag = 0;
        } else {
            uint64_t p = kPow10[drop];
            uint64_t q = mag / p, r = mag % p;
            // For 12345 going from scale 3 to 2, p is 10, q is 1234 and r is 5; since 5 >= 10 - 5,
            // q becomes 1235. Doubling r instead could overflow for the largest p.
            if (r >= p - r) ++q;  // r >= p/2, without overflow
            mag = q;
        }
    }
    return FromMagnitude(mag, neg, out);
}

int64_t RoundDouble(double v) {
    // The upper bound, 2^63, is excluded because it is one more than the largest int64; -2^63
    // itself fits. The test must precede the cast, which is undefined for values out of range,
    // infinities and NaN.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        throw EConvertError(fmt::format("Floating point value {} is out of the integer range", FloatToStr(v)));
    double r = std::round(v);  // half away from zero
    if (r >= 9223372036854775808.0)
        throw EConvertError("Floating point value " + FloatToStr(v) + " is out of the integer range");
    return static_cast<int64_t>(r);
}

// Only the first argument is folded, so b has to be given in lower case.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    // Both texts must end together; otherwise a mere prefix such as "tru" would match "true".
    return i == a.size() && b[i] == 0;
}

// Reads n digits at s[i]; advances i.
bool ReadDigits(const std::string& s, size_t& i, size_t minCount, size_t maxCount, int& value) {
    // i moves past the digits read even when there are too few, so a caller trying another form
    // must reset it. Digits beyond maxCount stay unread and fail the caller's next check.
    size_t start = i;
    value = 0;
    while (i < s.size() && i - start < maxCount && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
    return i - start >= minCount;
}

// "hh:nn[:ss[.ffff]]" at s[i]
bool ParseTimePart(const std::string& s, size_t& i, TTimeParts& t) {
    // Checks the shape only. The callers test the ranges of the parts and whether the whole text
    // was used up.
    if (!ReadDigits(s, i, 1, 2, t.hour)) return false;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!ReadDigits(s, i, 1, 2, t.minute)) return false;
    t.second = 0;
    t.fraction = 0;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadDigits(s, i, 1, 2, t.second)) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            size_t start = i;
            int f = 0;
            int count = 0;
            bool roundUp = false;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                // Four digits are kept and the fifth rounds: ".12345" gives 1235. Further digits
                // are read but ignored, so f stays small. ".99999" gives 10000, one full second,
                // which is left for the caller to carry.
                if (count < 4) {
                    f = f * 10 + (s[i] - '0');
                    ++count;
                } else if (count == 4) {
                    roundUp = s[i] >= '5';
                    ++count;
                }
                ++i;
            }
            if (i == start) return false;
            // Missing places are filled with zeros, so ".5" means 5000 and not 5.
            for (int k = std::min(count, 4); k < 4; ++k) f *= 10;
            if (roundUp) ++f;
            t.fraction = f;
        }
    }
    return true;
}

// "yyyy-mm-dd[( |T)hh:nn[:ss[.ffff]]]", "hh:nn[:ss[.ffff]]", or a number.
TDateTime ParseDateTimeText(const std::string& text) {
    const std::string s = TrimBlanks(text);
    auto fail = [&]() -> EConvertError { return EConvertError("'" + text + "' is not a valid date and time"); };
    if (s.empty()) throw fail();
    size_t i = 0;
    TDateParts d;
    TTimeParts t;
    size_t save = i;
    // A date is recognized by a year of at least three digits followed by '-' or '/'. Anything
    // else falls through to the time and number forms, but once this test succeeds an error is
    // final.
    if (ReadDigits(s, i, 1, 4, d.year) && i < s.size() && (s[i] == '-' || s[i] == '/') && i - save >= 3) {
        char sep = s[i++];
        // The second separator must equal the first, so "2024-05/01" is refused.
        if (!ReadDigits(s, i, 1, 2, d.month) || i >= s.size() || s[i] != sep) throw fail();
        ++i;
        if (!ReadDigits(s, i, 1, 2, d.day)) throw fail();
        // The date is validated before it is encoded into a day number below.
        if (!IsValidDate(d.year, d.month, d.day)) throw fail();
        if (i < s.size()) {
            if (s[i] != ' ' && s[i] != 'T') throw fail();
            while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
            if (!ParseTimePart(s, i, t) || i != s.size()) throw fail();
        }
        int32_t days = EncodeDateDays(d.year, d.month, d.day);
        // Ticks are ten-thousandths of a second: 12:30:00.5 is 45000 seconds, hence 450000000 +
        // 5000 = 450005000. With the parts limited here, a day's ticks fit 32 bits.
        if (t.hour > 23 || t.minute > 59 || t.second > 59) throw fail();
        // a fraction rounded up to 10000 carries into the next second (and day)
        return DayTicksToDateTime(
            days, static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 10000 + t.fraction));
    }
    // The attempt to read a year may have moved i, so parsing starts over.
    i = 0;
    if (s.find(':') != std::string::npos) {
        if (!ParseTimePart(s, i, t) || i != s.size()) throw fail();
        if (t.hour > 23 || t.minute > 59 || t.second > 59) throw fail();
        return DayTicksToDateTime(
            0, static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 10000 + t.fraction));
    }
    double v = 0;
    // A plain number is taken as the date-time value itself, with no conversion.
    if (TryStrToFloat(s, v)) return v;
    throw fail();
}

// Prints zero-padded fields in the layout ParseDateTimeText accepts. The fraction is written with
// four digits even when it is zero.
std::string DateTimeText(TDateTime value, TDateKind kind) {
    TDateParts d;
    TTimeParts t;
    DecodeDateTime(value, d, t);
    switch (kind) {
        case TDateKind::Date:
            return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
        case TDateKind::Time:
            return fmt::format("{:02}:{:02}:{:02}.{:04}", t.hour, t.minute, t.second, t.fraction);
        case TDateKind::TimeStamp:
        default:
            return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:04}", d.year, d.month, d.day, t.hour, t.minute,
                               t.second, t.fraction);
    }
}

const char* KindName(TVarKind k) {
    switch (k) {
        case TVarKind::Null:
            return "Null";
        case TVarKind::Bool:
            return "Boolean";
        case TVarKind::Int:
            return "Integer";
        case TVarKind::Double:
            return "Double";
        case TVarKind::Decimal:
            return "Decimal";
        case TVarKind::String:
            return "String";
        case TVarKind::DateTime:
            return "DateTime";
        case TVarKind::Array:
            return "Array";
    }
    return "?";
}

// Returns the exception instead of throwing it, so that the throw stands in the caller, where it
// visibly ends a function that must return a value.
EConvertError CannotConvert(TVarKind from, const char* to) {
    return EConvertError(fmt::format("Could not convert variant of type ({}) into type ({})", KindName(from), to));
}

}  // namespace

// ---------------------------------------------------------------- TDecimal

std::string DecimalToString(const TDecimal& d) {
    char buf[32];
    uint64_t mag = Magnitude(d.value);
    auto res = std::to_chars(buf, buf + sizeof buf, mag);
    // to_chars writes no terminating zero; res.ptr marks the end. The longest magnitude has 19
    // digits, well within the buffer.
    std::string digits(buf, res.ptr);
    std::string out;
    if (d.value < 0) out += '-';
    // A negative scale stands for trailing zeros: value 12 at scale -3 prints "12000". Zero gets
    // none, so it stays "0".
    if (d.scale <= 0) {
        out += digits;
        if (d.value != 0)
            for (int k = 0; k < -d.scale; ++k) out += '0';
        return out;
    }
    size_t scale = static_cast<size_t>(d.scale);
    // Padding guarantees a digit before the point: -5 at scale 2 turns "5" into "005" and prints
    // "-0.05". Trailing zeros are kept, so 1500 at scale 3 prints "1.500".
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    out.append(digits, 0, digits.size() - scale);
    out += '.';
    out.append(digits, digits.size() - scale, std::string::npos);
    return out;
}

TDecimal StringToDecimal(const std::string& text, int scale) {
    int64_t v = 0;
    // Turns the parser's codes into exceptions, keeping text that is no number apart from a number
    // too large for the scale.
    int rc = ParseDecimal(text, scale, v);
    if (rc == 1) throw EConvertError("'" + text + "' is not a valid decimal value");
    if (rc == 2) throw EConvertError(fmt::format("'{}' is out of range for a decimal of scale {}", text, scale));
    return TDecimal{v, scale};
}

// ---------------------------------------------------------------- TVariant

TVariant TVariant::FromBool(bool v) {
    TVariant r;
    r.v_ = v;
    return r;
}

TVariant TVariant::FromInt(int64_t v) {
    TVariant r;
    r.v_ = v;
    return r;
}

TVariant TVariant::FromDouble(double v) {
    TVariant r;
    r.v_ = v;
    return r;
}

TVariant TVariant::FromDecimal(TDecimal v) {
    // Refused here because Rescale does not accept negative scales, so later conversions of the
    // value would fail.
    if (v.scale < 0) throw EConvertError(fmt::format("Invalid decimal scale {}", v.scale));
    TVariant r;
    r.v_ = v;
    return r;
}

TVariant TVariant::FromString(std::string v) {
    TVariant r;
    r.v_ = std::move(v);
    return r;
}

TVariant TVariant::FromDateTime(TDateTime v, TDateKind kind) {
    TVariant r;
    // The wrapper gives dates an alternative of their own; a bare floating point value would be
    // stored as kind Double.
    r.v_ = DateValue{v};
    r.dateKind_ = kind;
    return r;
}

TVariant TVariant::FromArray(std::vector<TVariant> items) {
    TVariant r;
    r.v_ = std::move(items);
    return r;
}

TVarKind TVariant::Kind() const {
    // The case numbers follow the order of the alternatives in v_, so reordering or inserting one
    // there means changing this switch too.
    switch (v_.index()) {
        case 0:
            return TVarKind::Null;
        case 1:
            return TVarKind::Bool;
        case 2:
            return TVarKind::Int;
        case 3:
            return TVarKind::Double;
        case 4:
            return TVarKind::Decimal;
        case 5:
            return TVarKind::String;
        case 6:
            return TVarKind::DateTime;
        default:
            return TVarKind::Array;
    }
}

bool TVariant::AsBool() const {
    switch (Kind()) {
        case TVarKind::Null:
            return false;
        case TVarKind::Bool:
            return std::get<bool>(v_);
        case TVarKind::Int:
            return std::get<int64_t>(v_) != 0;
        case TVarKind::Double:
            return std::get<double>(v_) != 0.0;
        case TVarKind::Decimal:
            return std::get<TDecimal>(v_).value != 0;
        case TVarKind::DateTime:
            return std::get<DateValue>(v_).value != 0.0;
        case TVarKind::String: {
            const std::string s = TrimBlanks(std::get<std::string>(v_));
            // The words are tried first, then any number, where nonzero is true: "TRUE" and "2.5"
            // give true, "0" gives false.
            if (EqualsNoCase(s, "true")) return true;
            if (EqualsNoCase(s, "false")) return false;
            double d = 0;
            if (TryStrToFloat(s, d)) return d != 0.0;
            throw EConvertError("'" + std::get<std::string>(v_) + "' is not a valid boolean value");
        }
        case TVarKind::Array:
            break;
    }
    throw CannotConvert(Kind(), "Boolean");
}

int64_t TVariant::AsInt64() const {
    switch (Kind()) {
        case TVarKind::Null:
            return 0;
        case TVarKind::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case TVarKind::Int:
            return std::get<int64_t>(v_);
        case TVarKind::Double:
            return RoundDouble(std::get<double>(v_));
        case TVarKind::DateTime:
            // Rounds to the nearest whole day instead of cutting off the time, so 45000.75 becomes
            // 45001.
            return RoundDouble(std::get<DateValue>(v_).value);
        case TVarKind::Decimal: {
            int64_t out = 0;
            if (!Rescale(std::get<TDecimal>(v_), 0, out)) throw CannotConvert(Kind(), "Int64");
            return out;
        }
        case TVarKind::String: {
            const std::string& text = std::get<std::string>(v_);
            const std::string s = TrimBlanks(text);
            int64_t out = 0;
            const char* b = s.data();
            const char* e = s.data() + s.size();
            // std::from_chars accepts a minus sign but not a plus sign.
            if (b != e && *b == '+') ++b;
            auto res = std::from_chars(b, e, out);
            // The fast path counts only if the whole text was consumed; for "12.5" it stops at the
            // point and the decimal parser takes over, giving 13.
            if (b != e && res.ec == std::errc() && res.ptr == e) return out;
            // "12.5", "1e3": exact decimal reading, rounded half away from zero
            if (ParseDecimal(s, 0, out) == 0) return out;
            throw EConvertError("'" + text + "' is not a valid integer value");
        }
        case TVarKind::Array:
            break;
    }
    throw CannotConvert(Kind(), "Int64");
}

double TVariant::AsDouble() const {
    switch (Kind()) {
        case TVarKind::Null:
            return 0.0;
        case TVarKind::Bool:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case TVarKind::Int:
            // Integers beyond 2^53 may be rounded, since a double cannot represent all of them.
            return static_cast<double>(std::get<int64_t>(v_));
        case TVarKind::Double:
            return std::get<double>(v_);
        case TVarKind::DateTime:
            return std::get<DateValue>(v_).value;
        case TVarKind::Decimal: {
            // through the text: the correctly rounded double of the exact value
            std::string s = DecimalToString(std::get<TDecimal>(v_));
            double d = 0;
            std::from_chars(s.data(), s.data() + s.size(), d);
            return d;
        }
        case TVarKind::String:
            return StrToFloat(std::get<std::string>(v_));
        case TVarKind::Array:
            break;
    }
    throw CannotConvert(Kind(), "Double");
}

TDecimal TVariant::AsDecimal(int scale) const {
    if (scale < 0) throw EConvertError(fmt::format("Invalid decimal scale {}", scale));
    // Going through the text parser gives these kinds the same rounding and range errors as
    // strings.
    auto fromText = [scale](const std::string& s) { return StringToDecimal(s, scale); };
    switch (Kind()) {
        case TVarKind::Null:
            return TDecimal{0, scale};
        case TVarKind::Bool:
            return fromText(std::get<bool>(v_) ? "1" : "0");
        case TVarKind::Int: {
            int64_t out = 0;
            // 5 at scale 2 is stored as 500. A large integer can fail here: 10^18 at scale 2 would
            // need 10^20, which does not fit.
            if (!Rescale(TDecimal{std::get<int64_t>(v_), 0}, scale, out)) throw CannotConvert(Kind(), "Decimal");
            return TDecimal{out, scale};
        }
        case TVarKind::Decimal: {
            int64_t out = 0;
            if (!Rescale(std::get<TDecimal>(v_), scale, out)) throw CannotConvert(Kind(), "Decimal");
            return TDecimal{out, scale};
        }
        case TVarKind::Double: {
            double d = std::get<double>(v_);
            // Infinities and NaN have no decimal digits, so they are refused before being turned
            // into text.
            if (!std::isfinite(d)) throw CannotConvert(Kind(), "Decimal");
            return fromText(FloatToStr(d));  // shortest text: 0.1 is exactly 0.1
        }
        case TVarKind::DateTime:
            return fromText(FloatToStr(std::get<DateValue>(v_).value));
        case TVarKind::String:
            return fromText(std::get<std::string>(v_));
        case TVarKind::Array:
            break;
    }
    throw CannotConvert(Kind(), "Decimal");
}

std::string TVariant::AsString() const {
    switch (Kind()) {
        case TVarKind::Null:
            return std::string();
        case TVarKind::Bool:
            return std::get<bool>(v_) ? "True" : "False";
        case TVarKind::Int: {
            // The longest int64, the minimum, takes 20 characters with its sign.
            char buf[24];
            auto res = std::to_chars(buf, buf + sizeof buf, std::get<int64_t>(v_));
            return std::string(buf, res.ptr);
        }
        case TVarKind::Double:
            return FloatToStr(std::get<double>(v_));
        case TVarKind::Decimal:
            return DecimalToString(std::get<TDecimal>(v_));
        case TVarKind::String:
            return std::get<std::string>(v_);
        case TVarKind::DateTime:
            return DateTimeText(std::get<DateValue>(v_).value, dateKind_);
        case TVarKind::Array:
            break;
    }
    throw CannotConvert(Kind(), "String");
}

TDateTime TVariant::AsDateTime() const {
    switch (Kind()) {
        case TVarKind::Null:
            return 0.0;
        case TVarKind::DateTime:
            return std::get<DateValue>(v_).value;
        case TVarKind::Int:
        case TVarKind::Double:
        case TVarKind::Decimal:
            // Numbers are read as the date-time value directly, whereas a Boolean is refused
            // below.
            return AsDouble();
        case TVarKind::String:
            return ParseDateTimeText(std::get<std::string>(v_));
        case TVarKind::Bool:
        case TVarKind::Array:
            break;
    }
    throw CannotConvert(Kind(), "DateTime");
}

// The reference points into this variant and is valid only while it keeps holding that array.
const std::vector<TVariant>& TVariant::Items() const {
    if (Kind() != TVarKind::Array) throw CannotConvert(Kind(), "Array");
    return std::get<std::vector<TVariant>>(v_);
}

size_t TVariant::Count() const {
    switch (Kind()) {
        case TVarKind::Null:
            return 0;
        case TVarKind::Array:
            return std::get<std::vector<TVariant>>(v_).size();
        // A single value counts as one item, though Items would raise for it.
        default:
            return 1;
    }
}

bool operator==(const TVariant& a, const TVariant& b) {
    // Nothing is converted for the comparison, so the integer 1 and the floating point value 1.0
    // are different.
    if (a.v_.index() != b.v_.index()) return false;
    // Two dates with the same value but different kinds are unequal, as they print differently.
    if (a.Kind() == TVarKind::DateTime && a.dateKind_ != b.dateKind_) return false;
    return a.v_ == b.v_;
}

}  // namespace mirro
