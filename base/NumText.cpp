/*
 * Converts doubles to text and back with to_chars and from_chars, which ignore the locale. Both
 * directions treat infinities and NaN apart, and the exponent is rewritten to a short upper-case
 * form that the reader accepts again.
 */
#include "base/NumText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/Exception.h"

namespace mirro {

namespace {

// lit must be upper case, since a's letters alone are folded; a is bounded by n, not by a zero
// byte.
bool EqualsNoCase(const char* a, size_t n, const char* lit) {
    size_t i = 0;
    for (; i < n && lit[i]; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != lit[i]) return false;
    }
    return i == n && lit[i] == 0;
}

}  // namespace

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, res.ptr);
    size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7"
    std::string out = s.substr(0, e);
    out += 'E';
    size_t i = e + 1;
    if (s[i] == '-') {
        out += '-';
        ++i;
    } else if (s[i] == '+') {
        ++i;
    }
    while (i + 1 < s.size() && s[i] == '0') ++i;
    // For "1.5e-07" out holds "1.5E-" here and one zero was skipped, so "7" is added. A plus sign
    // is dropped, and the last digit is kept even when it is zero.
    out.append(s, i, std::string::npos);
    return out;
}

bool TryStrToFloat(const std::string& text, double& value) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    if (b == e) return false;
    const char* p = text.data() + b;
    const char* end = text.data() + e;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    size_t n = static_cast<size_t>(end - p);
    if (EqualsNoCase(p, n, "INF") || EqualsNoCase(p, n, "INFINITY")) {
        value = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (EqualsNoCase(p, n, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Only digits, one ".", and an exponent: from_chars alone would also take
    // "inf"/"nan" spellings we handled above, and a sign after our own sign.
    if (n == 0 || !((*p >= '0' && *p <= '9') || *p == '.')) return false;
    double v = 0;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    // "1,5" stops at the comma and "1e999" is out of range; both fail and leave value untouched.
    if (res.ec != std::errc() || res.ptr != end) return false;
    // The sign was taken off before parsing, so it is applied here; "-0" gives negative zero.
    value = neg ? -v : v;
    return true;
}

double StrToFloat(const std::string& text) {
    double v = 0;
    if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

}  // namespace mirro
