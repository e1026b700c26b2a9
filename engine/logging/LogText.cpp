/*
 * Text helpers for logging: hex conversion, ASCII upper case, time stamps in the locale's short
 * date form, and string reads and writes on streams. The date form is taken from the C library's
 * locale data, translated to FormatDateTime syntax once and then reused for each stamp.
 */
#include "engine/logging/LogText.h"

#include <langinfo.h>
#include <locale.h>

#include "base/Exception.h"

namespace mirro {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Translates a strftime date pattern ("%m/%d/%y", "%d.%m.%Y", "%F") into the
// FormatDateTime syntax, every separator quoted so that it stays literal.
// Answers "" for a pattern with directives that have no short-date meaning.
std::string TranslateDatePattern(const std::string& fmt) {
    // Plain characters collect in literal and are written as one quoted run before the next
    // directive: "%d.%m.%Y" becomes dd"."mm"."yyyy.
    std::string out;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) {
            out += '"';
            out += literal;
            out += '"';
            literal.clear();
        }
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            // A quote would end the quoted run early, so such a pattern is given up.
            if (c == '"') return {};
            literal += c;
            continue;
        }
        if (++i >= fmt.size()) return {};
        char d = fmt[i];
        if (d == 'E' || d == 'O') {  // alternative representations: use the plain one
            if (++i >= fmt.size()) return {};
            d = fmt[i];
        }
        flush();
        switch (d) {
            case 'd':
                out += "dd";
                break;
            case 'e':
                out += "d";
                break;
            case 'm':
                out += "mm";
                break;
            case 'Y':
                out += "yyyy";
                break;
            case 'y':
                out += "yy";
                break;
            case 'D':
                out += "mm\"/\"dd\"/\"yy";
                break;
            case 'F':
                out += "yyyy\"-\"mm\"-\"dd";
                break;
            case '%':
                // Added after the flush, so it starts a new run that is quoted together with the
                // plain characters after it.
                literal += '%';
                break;
            default:
                return {};
        }
    }
    flush();
    return out;
}

std::string ReadLocaleShortDatePattern() {
    // A separate locale object reads the environment's setting without changing the locale of the
    // process. If that setting cannot be loaded, "C" is tried.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    std::string fmt;
    if (loc != static_cast<locale_t>(nullptr)) {
        const char* p = nl_langinfo_l(D_FMT, loc);
        // Copied before freelocale, since the text belongs to the locale object.
        if (p != nullptr) fmt = p;
        freelocale(loc);
    }
    std::string pattern = TranslateDatePattern(fmt);
    // Covers a missing locale as well as a pattern that cannot be translated, such as one with a
    // month name ("%b").
    return pattern.empty() ? std::string("yyyy-mm-dd") : pattern;
}

}  // namespace

std::string StrToHex(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    // The unsigned type keeps bytes from 128 up from giving a negative index: byte 233 gives
    // digits 14 and 9, "E9".
    for (unsigned char c : text) {
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    }
    return out;
}

std::string HexToStr(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2 + 1);
    // With an odd length the last digit stands alone as a low value: "41A" gives the bytes 65 and
    // 10. Empty text gives an empty string.
    for (size_t i = 0; i < text.size(); i += 2) {
        std::string_view pair = text.substr(i, 2);
        int value = 0;
        for (char c : pair) {
            int v = HexValue(c);
            if (v < 0) throw EConvertError("'$" + std::string(pair) + "' is not a valid integer value");
            value = value * 16 + v;
        }
        out += static_cast<char>(value);
    }
    return out;
}

// Changes only a to z, whatever the locale, so bytes of multibyte characters stay intact.
std::string UpCaseStr(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

const std::string& LocaleShortDatePattern() {
    // Initialised on the first call, safely across threads; later changes to the environment's
    // locale are not seen.
    static const std::string pattern = ReadLocaleShortDatePattern();
    return pattern;
}

std::string LogStampText(TDateTime value) {
    return FormatDateTime(LocaleShortDatePattern(), value) + FormatDateTime(" hh:nn:ss.zzz", value);
}

std::string ReadStreamRest(TStream& stream) {
    int64_t rest = stream.Size() - stream.Position();
    // Also catches a position past the end, where the negative rest would turn into a huge size_t.
    if (rest <= 0) return {};
    return stream.ReadString(static_cast<size_t>(rest));
}

std::string ReadStreamText(TStream& stream, size_t count) { return stream.ReadString(count); }

void WriteStreamText(std::string_view text, TStream& stream) {
    // Empty text writes nothing, which also avoids passing on the null pointer an empty view may
    // hold.
    if (!text.empty()) stream.WriteBuffer(text.data(), text.size());
}

}  // namespace mirro
