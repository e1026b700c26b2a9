/*
 * Converts between values and text, mostly to build pieces of SQL: lists are split, joined and
 * turned into conditions, and values are written as literals or made fit for comments. In the
 * other direction, a key text is read as a date and time in two stages, the date first and then
 * the time from what is left, and a stage that fails falls back instead of raising an error. The
 * functions keep no state between calls, and apart from the date reading they don't build on one
 * another.
 */
#include "engine/EngineText.h"

#include <array>

#include "base/Exception.h"
#include "base/StrUtils.h"

namespace mirro {

TStringOpenArray SplitStr(std::string_view text, char separator) {
    TStringOpenArray out;
    size_t start = 0;
    // The loop ends once start reaches the end, so a trailing separator adds no empty item while
    // inner ones do: "a,,b," gives "a", "", "b", and an empty text gives no items.
    while (start < text.size()) {
        size_t p = text.find(separator, start);
        if (p == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, p - start));
        start = p + 1;
    }
    return out;
}

std::string JoinStr(const TStringOpenArray& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        // The test is on the text so far, not on the position, so empty items at the front leave
        // no separator: "", "a", "", "b" joined with "," give "a,,b".
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::string JoinAll(const TStringOpenArray& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

TStringOpenArray IntArrayToStrArray(const TIntegerOpenArray& ids) {
    TStringOpenArray out;
    out.reserve(ids.size());
    for (int32_t id : ids) out.push_back(IntToStr(id));
    return out;
}

TIntegerOpenArray StrArrayToIntArray(const TStringOpenArray& texts) {
    TIntegerOpenArray out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(StrToInt(t));
    return out;
}

std::string IdListCondition(const TIntegerOpenArray& ids, std::string_view fieldName, std::string_view prefix,
                            std::string_view suffix) {
    // Without ids the result is empty, prefix and suffix included, so no "IN ()" arises. Ids 3 and
    // 5 on field F give "F IN (3,5)", a single 3 gives "F=3".
    if (ids.empty()) return {};
    std::string cond(fieldName);
    if (ids.size() == 1) {
        cond += "=" + IntToStr(ids[0]);
    } else {
        cond += " IN (";
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i > 0) cond += ",";
            cond += IntToStr(ids[i]);
        }
        cond += ")";
    }
    return std::string(prefix) + cond + std::string(suffix);
}

std::string HashNumberText(int64_t n) { return "#" + IntToStr(n); }

std::string ScriptStampText(TDateTime value) { return "@" + FormatDateTime("yyyymmdd hhnnss", value); }

std::string EscapeSQLQuotes(std::string_view text) { return StringReplace(text, "'", "''"); }

std::string SQLStringLiteral(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto isControl = [](char c) { return static_cast<unsigned char>(c) < 32; };
    std::string out;
    out.reserve(text.size() + 2);
    size_t i = 0;
    // The body runs once even for an empty text, which thus becomes ''.
    do {
        if (!out.empty()) out += " || ";
        if (i < text.size() && isControl(text[i])) {
            out += "_NONE x'";
            for (; i < text.size() && isControl(text[i]); ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
            out += '\'';
            // In a do-while, continue goes to the loop's condition, so a text ending in control
            // bytes gets no empty last piece.
            continue;
        }
        // A quoted run up to the next control byte, or up to and including
        // the "*" of a "*/".
        out += '\'';
        for (; i < text.size() && !isControl(text[i]); ++i) {
            out += text[i];
            if (text[i] == '\'') out += '\'';
            if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                // The star is already written; stepping past it makes the slash open the next
                // piece: 'a*' || '/b'.
                ++i;
                break;
            }
        }
        out += '\'';
    } while (i < text.size());
    return out;
}

std::string EscapeCommentText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool escape = c < 32 || c == '\\' || (c == '*' && i + 1 < text.size() && text[i + 1] == '/');
        if (escape) {
            out += '\\';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DateTimeToSQL(TDateTime value) {
    if (value == 0) return "NULL";
    return "'" + FormatDateTime("dd.mm.yyyy hh:nn:ss", value) + "'";
}

namespace {

bool IsKeyDateSeparator(char c) { return c == ',' || c == '-' || c == '.' || c == '/' || c == ':'; }

// Month names must arrive in upper case, as the caller passes them; other text is tried as a
// number, whose range IsValidDate checks later.
int MonthNumber(const std::string& token) {
    static const std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (token == kMonths[i]) return static_cast<int>(i) + 1;
    return StrToInt(token);
}

// Digits only (StrToInt would also take signs, blanks and hexadecimal).
int DigitsValue(std::string_view s) {
    if (s.empty()) throw EConvertError("'' is not a valid integer value");
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

TDateTime KeyTextToDateTime(std::string_view textIn) {
    std::string text(textIn);
    bool haveDate = false;
    TDateParts date;

    size_t sep1 = 0;
    while (sep1 < text.size() && !IsKeyDateSeparator(text[sep1])) ++sep1;
    // A colon first means that the text begins with a time, so the date stage is skipped and
    // nothing is cut off.
    if (sep1 < text.size() && text[sep1] != ':') {
        const char firstSep = text[sep1];
        std::string t1 = UpperCase(text.substr(0, sep1));
        size_t sep2 = sep1 + 1;
        while (sep2 < text.size() && !IsKeyDateSeparator(text[sep2])) ++sep2;
        std::string t2 = UpperCase(text.substr(sep1 + 1, sep2 - sep1 - 1));
        size_t p3 = sep2 < text.size() ? sep2 + 1 : sep2;
        size_t end3 = p3;
        while (end3 < text.size() && text[end3] >= '0' && text[end3] <= '9') ++end3;
        std::string t3 = text.substr(p3, end3 - p3);
        // The date part is cut off even if it proves invalid, so a time behind it can still be
        // read.
        text.erase(0, end3);
        try {
            int year, month, day;
            // The order of the parts by example: "2024-03-12" (four characters first) is year,
            // month, day; "03/12/2024" is month, day, year; "12.03.2024" is day, month, year.
            if (t1.size() == 4) {
                year = DigitsValue(t1);
                month = MonthNumber(t2);
                day = DigitsValue(t3);
            } else if (firstSep == '/') {
                month = MonthNumber(t1);
                day = DigitsValue(t2);
                year = DigitsValue(t3);
            } else {
                day = DigitsValue(t1);
                month = MonthNumber(t2);
                year = DigitsValue(t3);
            }
            if (IsValidDate(year, month, day)) {
                date = TDateParts{year, month, day};
                haveDate = true;
            }
        } catch (const Exception&) {
            haveDate = false;
        }
    }

    TDateTime datePart = haveDate ? EncodeDate(date.year, date.month, date.day) : 0;
    std::string rest = Trim(text);
    try {
        // hh:nn, then :ss when there are at least eight characters
        if (rest.size() < 5 || rest[2] != ':' || (rest.size() >= 8 && rest[5] != ':')) throw EConvertError("no time");
        TTimeParts t;
        t.hour = DigitsValue(std::string_view(rest).substr(0, 2));
        t.minute = DigitsValue(std::string_view(rest).substr(3, 2));
        if (rest.size() >= 8) {
            t.second = DigitsValue(std::string_view(rest).substr(6, 2));
            // Fractions of a second, as the server writes TIMESTAMP and TIME
            // values: up to four digits after the point.
            if (rest.size() > 9 && (rest[8] == '.' || rest[8] == ',')) {
                size_t p = 9;
                int fraction = 0, digits = 0;
                while (p < rest.size() && rest[p] >= '0' && rest[p] <= '9') {
                    if (digits < 4) {
                        fraction = fraction * 10 + (rest[p] - '0');
                        ++digits;
                    }
                    ++p;
                }
                // Short fractions are padded to units of 1/10000 s: ".5" becomes 5000. Digits from
                // the fifth on were dropped above.
                while (digits > 0 && digits < 4) {
                    fraction *= 10;
                    ++digits;
                }
                t.fraction = fraction;
            }
        }
        if (t.hour > 23 || t.minute > 59 || t.second > 59) throw EConvertError("bad time");
        if (haveDate) return EncodeDateTime(date, t);
        return EncodeTime(t.hour, t.minute, t.second, t.fraction);
    } catch (const Exception&) {
        // Without a usable time the date alone is returned, or zero if there was none either.
        return datePart;
    }
}

}  // namespace mirro
