/*
 * Byte-wise string helpers and integer conversions that change case for ASCII letters alone, so
 * bytes of UTF-8 text above 127 pass through as they are. The integer readers share ParseInt64 and
 * differ in range check and in how they report failure: a bool, an exception or a default. The
 * case-blind searches rest on SameText, and through it on CompareText and Fold.
 */
#include "base/StrUtils.h"

#include <charconv>
#include <limits>

#include "base/Exception.h"

namespace mirro {

namespace {

// Returns unsigned so that bytes above 127 order after ASCII even where char is signed.
inline unsigned char Fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// Parses an integer into int64; false when not a number or out of range.
bool ParseInt64(const std::string& text, int64_t& out) {
    std::string_view s = text;
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // The sign comes before the prefix, so "-$10" is -16. A bare "0x" fails the size test, is read
    // as decimal and is rejected at the "x".
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Rejects a second sign, as in "+-5" or "$-5", and text with no digits left.
    if (s.empty() || s.front() == '+' || s.front() == '-') return false;
    uint64_t mag = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), mag, base);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (neg) {
        // The negative side reaches one further: a magnitude of 2^63 is the minimum itself, which
        // the next line returns directly because negating it as int64_t would overflow.
        if (mag > kMax + 1) return false;
        out = mag == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
    } else {
        // Hexadecimal gets no wrap-around: "0xFFFFFFFFFFFFFFFF" is out of range, not -1.
        if (mag > kMax) return false;
        out = static_cast<int64_t>(mag);
    }
    return true;
}

[[noreturn]] void InvalidInteger(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace

std::string IntToStr(int64_t value) {
    // The longest result, the int64_t minimum, takes 20 characters with its sign.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// digits is a minimum width and never cuts: 255 with 4 gives "00FF", with 1 it gives "FF".
// Negative values show their two's complement, so -1 is sixteen "F".
std::string IntToHex(int64_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    // Unsigned, so the shift brings in zeros and the loop ends for negative values too.
    uint64_t v = static_cast<uint64_t>(value);
    std::string out;
    // The body runs once before the test, so zero yields "0" rather than an empty string.
    do {
        out.insert(out.begin(), kHex[v & 15]);
        v >>= 4;
    } while (v != 0);
    if (digits > static_cast<int>(out.size())) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    return out;
}

bool TryStrToInt64(const std::string& text, int64_t& value) { return ParseInt64(text, value); }

bool TryStrToInt(const std::string& text, int32_t& value) {
    int64_t v = 0;
    // "0xFFFFFFFF" parses as 4294967295 and is refused here, whereas TryParseIniInteger is
    // declared to wrap it into the negative half.
    if (!ParseInt64(text, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v)) InvalidInteger(text);
    return v;
}

int64_t StrToInt64(const std::string& text) {
    int64_t v = 0;
    if (!TryStrToInt64(text, v)) InvalidInteger(text);
    return v;
}

// The default also replaces a number that does not fit 32 bits.
int32_t StrToIntDef(const std::string& text, int32_t def) {
    int32_t v = 0;
    return TryStrToInt(text, v) ? v : def;
}

int64_t StrToInt64Def(const std::string& text, int64_t def) {
    int64_t v = 0;
    return TryStrToInt64(text, v) ? v : def;
}

// Control characters such as tab, line ends and zero bytes count as blanks; the unsigned
// comparison keeps bytes above 127.
std::string Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
}

std::string TrimLeft(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    return std::string(s);
}

std::string TrimRight(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Letters compare as upper case, which places "_" (95) after them: "a_" is greater than "ab". When
// one text is a prefix of the other, the shorter comes first.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Folding never changes the length, so unequal sizes settle the answer without a scan.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
    int c = a.compare(b);  // char_traits<char>::compare compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase) {
    // An empty pattern would match everywhere without moving i, and the loop would never end.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        bool match = i + from.size() <= s.size() &&
                     (ignoreCase ? SameText(s.substr(i, from.size()), from) : s.substr(i, from.size()) == from);
        if (match) {
            out.append(to);
            // Continues behind the match, so inserted text is not searched again: "aa" to "a"
            // turns "aaa" into "aa".
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string QuotedStr(std::string_view s, char quote) {
    std::string out;
    out.reserve(s.size() + 2);
    out += quote;
    for (char c : s) {
        out += c;
        // Inner quotes are doubled: it's becomes 'it''s' with a single quote as the quote
        // character.
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

bool StartsText(std::string_view subText, std::string_view text) {
    return text.size() >= subText.size() && SameText(text.substr(0, subText.size()), subText);
}

bool EndsText(std::string_view subText, std::string_view text) {
    // The size test must come first: otherwise the subtraction would wrap and substr would throw.
    return text.size() >= subText.size() && SameText(text.substr(text.size() - subText.size()), subText);
}

bool StartsStr(std::string_view subText, std::string_view text) {
    return text.size() >= subText.size() && text.substr(0, subText.size()) == subText;
}

bool EndsStr(std::string_view subText, std::string_view text) {
    // Relies on the same order of tests as EndsText.
    return text.size() >= subText.size() && text.substr(text.size() - subText.size()) == subText;
}

bool ContainsText(std::string_view text, std::string_view subText) {
    if (subText.empty()) return true;
    // Adding on the left avoids an unsigned subtraction that would wrap when subText is longer
    // than text.
    for (size_t i = 0; i + subText.size() <= text.size(); ++i)
        if (SameText(text.substr(i, subText.size()), subText)) return true;
    return false;
}

}  // namespace mirro
