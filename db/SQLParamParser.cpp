/*
 * Both public functions share one left-to-right scan that copies the SQL and hands each parameter
 * marker to a callback, whose result takes the marker's place. Quoted text and comments are
 * recognised before markers, so a colon or question mark inside them never reaches the callback.
 * Parsing collects the markers and puts "?" for each; replacing asks the caller for a text by
 * position. Both therefore number the markers of the same SQL alike.
 */
#include "db/SQLParamParser.h"

#include "db/IBParamList.h"

namespace mirro {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// Copies a literal or quoted identifier that starts at s[i] (the quote) and
// returns the position after it; a doubled quote stays inside.
size_t SkipQuoted(const std::string& s, size_t i, std::string& out) {
    char quote = s[i];
    out += s[i++];
    while (i < s.size()) {
        char c = s[i++];
        out += c;
        if (c == quote) {
            // In 'it''s' the second quote of the pair is copied here, so the loop doesn't take it
            // for the end.
            if (i < s.size() && s[i] == quote) {
                out += s[i++];
                continue;
            }
            break;
        }
    }
    return i;
}

template <typename OnMarker>
std::string Scan(const std::string& s, OnMarker onMarker) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\'' || c == '"') {
            i = SkipQuoted(s, i, out);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            size_t end = s.find('\n', i);
            end = end == std::string::npos ? s.size() : end;
            out.append(s, i, end - i);
            i = end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t end = s.find("*/", i + 2);
            end = end == std::string::npos ? s.size() : end + 2;
            out.append(s, i, end - i);
            i = end;
        } else if (c == '?') {
            out += onMarker(TSQLParamMarker{});
            ++i;
        } else if (c == ':' && i + 1 < s.size() && IsNameStart(s[i + 1])) {
            // A digit can't start a name, so ":1" stays as it is.
            size_t j = i + 1;
            while (j < s.size() && IsNameChar(s[j])) ++j;
            out += onMarker(TSQLParamMarker{IBUpperCase(s.substr(i + 1, j - i - 1)), false});
            i = j;
        } else if (c == ':' && i + 1 < s.size() && s[i + 1] == '"') {
            std::string name;
            size_t j = i + 2;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == '"') {
                    if (j + 1 < s.size() && s[j + 1] == '"') {
                        name += '"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                name += s[j++];
            }
            if (!closed || name.empty()) {
                // Only the colon is copied; the quoted part is then scanned again as an ordinary
                // quoted identifier.
                out += c;
                ++i;
                continue;
            }
            out += onMarker(TSQLParamMarker{name, true});
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

TParsedSQL ParseSQLParams(const std::string& sql) {
    TParsedSQL parsed;
    parsed.text = Scan(sql, [&](TSQLParamMarker m) {
        parsed.markers.push_back(std::move(m));
        return std::string("?");
    });
    return parsed;
}

std::string ReplaceSQLParams(const std::string& sql, const std::function<std::string(size_t)>& replacement) {
    size_t n = 0;
    // n advances once per marker, because Scan calls back exactly once for each, in text order.
    return Scan(sql, [&](const TSQLParamMarker&) { return replacement(n++); });
}

}  // namespace mirro
