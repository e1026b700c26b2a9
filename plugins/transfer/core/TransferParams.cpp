/*
 * Turns the parameter text into lines and looks values up by scanning them. ReadParam builds the
 * full key and asks ParamValue once for the general value and once for the direction's own. Empty
 * and missing values are treated alike there, so a default cannot be overridden with an empty
 * value.
 */
#include "plugins/transfer/core/TransferParams.h"

#include <cstring>

namespace mirro::transfer {

namespace {

// Independent of the locale, unlike tolower, so keys compare the same in every host process.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace

TParamLines SplitParamLines(const char* text) {
    TParamLines lines;
    if (text == nullptr) return lines;
    const size_t length = std::strlen(text);
    size_t start = 0;
    size_t i = 0;
    while (i < length) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text + start, i - start);
            // Skips the LF of a CR LF pair, which would otherwise add an empty line. "a=1", CR LF,
            // LF, "b=2" gives "a=1", an empty line and "b=2".
            if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Takes a last line without a line break; text that ends in a break adds nothing here.
    if (start < length) lines.emplace_back(text + start, length - start);
    return lines;
}

std::string ParamValue(const TParamLines& lines, std::string_view key) {
    for (const std::string& line : lines) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (SameTextAscii(std::string_view(line).substr(0, equals), key)) {
            // Ends at the first match, even an empty one, so later duplicates are ignored. "k=a=b"
            // yields "a=b".
            return line.substr(equals + 1);
        }
    }
    return {};
}

std::string ReadParam(const TParamLines& lines, std::string_view prefix, std::string_view name,
                      const std::string& defaultValue, int direction) {
    std::string key(prefix);
    key += name;
    std::string result = ParamValue(lines, key);
    if (direction >= 0) {
        std::string perDirection = ParamValue(lines, key + "." + std::to_string(direction));
        // With "x.Dir=a" and "x.Dir.1=b", direction 1 gives "b" and direction 0 gives "a".
        if (!perDirection.empty()) result = std::move(perDirection);
    }
    return result.empty() ? defaultValue : result;
}

}  // namespace mirro::transfer
