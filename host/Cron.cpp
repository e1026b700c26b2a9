/*
 * Turns cron-like patterns into sets of allowed values and tests moments against them. SetPattern
 * replaces the words, cuts out each considered field and lets ParseField fill its set; Matches,
 * IsEmpty and FieldToText only read the sets. Single values are reached through Slot, which maps a
 * field and value to a set and a bit and refuses values out of range. Extended has to be set
 * before SetPattern, since it decides how many fields are parsed; switched on later, it makes
 * Matches read sets that may never have been filled.
 */
#include "host/Cron.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace mirro {

namespace {

constexpr int kRanges[TCron::FieldCount][2] = {
    {0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}, {1900, 2155}, {1, 366}, {0, 59},
};

// Days of the year need a second set because 366 values do not fit into 256 bits.
constexpr int kHighYeardays = TCron::FieldCount;  // the ninth set

struct TToken {
    const char* token;
    const char* replacement;
};

// No replacement contains a letter, so one replacement cannot produce a word that a later entry
// would match.
constexpr TToken kTokens[] = {
    {"@yearly", "0 0 1 1 *"},
    {"@annually", "0 0 1 1 *"},
    {"@monthly", "0 0 1 * *"},
    {"@weekly", "0 0 * * 0"},
    {"@daily", "0 0 * * *"},
    {"@midnight", "0 0 * * *"},
    {"@hourly", "0 * * * *"},
    {"sun", "0"},
    {"mon", "1"},
    {"tue", "2"},
    {"wed", "3"},
    {"thu", "4"},
    {"fri", "5"},
    {"sat", "6"},
    {"jan", "1"},
    {"feb", "2"},
    {"mar", "3"},
    {"apr", "4"},
    {"may", "5"},
    {"jun", "6"},
    {"jul", "7"},
    {"aug", "8"},
    {"sep", "9"},
    {"oct", "10"},
    {"nov", "11"},
    {"dec", "12"},
};

// Capitals are absent because ReplaceTokens lower-cases the pattern before it asks.
bool IsWordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Set and bit of a field value; false for a value outside the field's range.
bool Slot(TCronField field, int value, int& set, int& bit) {
    if (field < 0 || field >= TCron::FieldCount) return false;
    if (field == cfWeekdays && value == 7) value = 0;
    if (value < kRanges[field][0] || value > kRanges[field][1]) return false;
    set = field;
    bit = value;
    if (field == cfYears) {
        // 2024 becomes bit 124; 2155, the last year, becomes bit 255, the last of the set.
        bit = value - 1900;
    } else if (field == cfYeardays && value > 255) {
        set = kHighYeardays;
        // Day 255 is still in the field's own set; day 256 is bit 0 here and day 366 is bit 110.
        bit = value - 256;
    }
    return true;
}

// The run of digits at text[i]; no number when there are none or it does not
// fit an int. The digits are consumed either way.
std::optional<int64_t> ReadNumber(const std::string& text, size_t& i) {
    if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
    int64_t value = 0;
    bool fits = true;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Growth stops once the value has passed INT_MAX, so the 64-bit number cannot overflow
        // however many digits follow.
        if (fits) value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) fits = false;
    }
    if (!fits) return std::nullopt;
    return value;
}

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The highest value a field accepts: its maximum, 7 for weekdays (taken as 0).
int HighestValue(TCronField field) { return field == cfWeekdays ? 7 : kRanges[field][1]; }

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int TCron::FieldMin(TCronField field) { return kRanges[field][0]; }
int TCron::FieldMax(TCronField field) { return kRanges[field][1]; }

bool TCron::HasValue(TCronField field, int value) const {
    int set, bit;
    return Slot(field, value, set, bit) && sets_[set].test(static_cast<size_t>(bit));
}

void TCron::SetValue(TCronField field, int value, bool on) {
    int set, bit;
    if (Slot(field, value, set, bit)) sets_[set].set(static_cast<size_t>(bit), on);
}

void TCron::SetRange(TCronField field, int from, int to, bool on) {
    if (field < 0 || field >= FieldCount || to < from) return;
    // Values outside the range change nothing, so only the range is walked.
    for (int v = std::max(from, FieldMin(field)); v <= std::min(to, HighestValue(field)); ++v) SetValue(field, v, on);
}

// The field is used as an index without a test; ParseField checks it before calling.
void TCron::ClearField(TCronField field) {
    sets_[field].reset();
    if (field == cfYeardays) sets_[kHighYeardays].reset();
}

bool TCron::FieldEmpty(TCronField field) const {
    if (field == cfYeardays) return sets_[field].none() && sets_[kHighYeardays].none();
    return sets_[field].none();
}

void TCron::ReplaceTokens(std::string& pattern) {
    for (char& c : pattern)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const TToken& t : kTokens) {
        const std::string token = t.token;
        size_t at = pattern.find(token);
        while (at != std::string::npos) {
            size_t after = at + token.size();
            bool wordBefore = at > 0 && IsWordChar(pattern[at - 1]);
            bool wordAfter = after < pattern.size() && IsWordChar(pattern[after]);
            // "mon-fri" becomes "1-5", while "monday" stays because a letter follows the token.
            if (!wordBefore && !wordAfter) pattern.replace(at, token.size(), t.replacement);
            at = pattern.find(token, at + 1);
        }
    }
}

// Only the space character separates fields, and a run of spaces counts as one: field 1 of "5  8
// *" is "8".
std::string TCron::ExtractField(const std::string& pattern, int n) {
    size_t i = 0;
    for (int field = 0;; ++field) {
        while (i < pattern.size() && pattern[i] == ' ') ++i;
        if (i >= pattern.size()) return {};
        size_t end = pattern.find(' ', i);
        if (end == std::string::npos) end = pattern.size();
        if (field == n) return pattern.substr(i, end - i);
        i = end;
    }
}

void TCron::SetPattern(const std::string& pattern) {
    std::string p = pattern;
    ReplaceTokens(p);
    // Only a pattern without any character empties the sets, all nine of them. One made of blanks
    // goes on to ParseField, where each missing field takes its whole range.
    if (p.empty()) {
        for (auto& set : sets_) set.reset();
        return;
    }
    const int count = extended_ ? FieldCount : 5;
    for (int n = 0; n < count; ++n) ParseField(static_cast<TCronField>(n), ExtractField(p, n));
}

void TCron::ParseField(TCronField field, const std::string& text) {
    if (field < 0 || field >= FieldCount) return;
    const int64_t min = FieldMin(field), max = FieldMax(field);
    ClearField(field);
    if (text.empty() || text == "*") {
        SetRange(field, static_cast<int>(min), static_cast<int>(max), true);
        return;
    }
    size_t i = 0;
    const size_t n = text.size();
    // Each pass reads one item and consumes at least one accepted character, which guarantees an
    // end. For minutes, "10-40/15" gives a = 10, b = 40 and step 15, so 10, 25 and 40 are set.
    for (;;) {
        if (i < n && text[i] == ',') ++i;
        std::optional<int64_t> a = ReadNumber(text, i);
        std::optional<int64_t> b;
        if (i < n && text[i] == '*') {
            while (i < n && text[i] == '*') ++i;
            a = min;
            b = max;
        }
        if (i < n && text[i] == '-') {
            while (i < n && text[i] == '-') ++i;
            if (!a) a = min;
            b = ReadNumber(text, i);
            // A second dash closes the item: "5-10-20" gives 5 to 10, and the next pass reads 20
            // on its own.
            if (i < n && text[i] == '-') ++i;
            // An upper end that is missing or too large for an int becomes the maximum: "50-" in
            // minutes runs to 59.
            if (!b) b = max;
        }
        if (!b) b = a;
        int64_t step = 1;
        if (i < n && text[i] == '/') {
            ++i;
            std::optional<int64_t> s = ReadNumber(text, i);
            if (s && *s > 0) step = *s;  // "/0" counts as no step
        }
        // An item without a number or "*" sets nothing, so "_" leaves the field as empty as
        // ClearField made it.
        if (a && b) {
            int64_t v = *a;
            // The start moves by whole steps to keep the item's rhythm: "0-12/5" in months starts
            // at 0, moves to 5 and sets 5 and 10.
            if (v < min) v += (min - v + step - 1) / step * step;  // first step at or above the minimum
            // The limit for weekdays is 7, so "5-7" sets 5, 6 and, through Slot, 0.
            for (int64_t last = std::min<int64_t>(*b, HighestValue(field)); v <= last; v += step)
                SetValue(field, static_cast<int>(v), true);
        }
        if (i >= n) break;
        char c = text[i];
        if (!(IsDigit(c) || c == '*' || c == ',' || c == '-' || c == '/')) break;
    }
}

std::string TCron::FieldToText(TCronField field) const {
    if (field < 0 || field >= FieldCount) return "_";
    const int min = FieldMin(field), max = FieldMax(field);
    // Gives the next value present at or after from, or max + 1 as the end mark that both loops
    // below test.
    auto next = [&](int from) {
        for (int x = from; x <= max; ++x)
            if (HasValue(field, x)) return x;
        return max + 1;
    };
    std::string out;
    auto item = [&](const std::string& text) {
        if (!out.empty()) out += ",";
        out += text;
    };
    for (int v = next(min); v <= max;) {
        int w = next(v + 1);
        if (w > max) {
            item(std::to_string(v));
            break;
        }
        const int step = w - v;
        int e = w;
        for (;;) {
            int candidate = e + step;
            // The run also ends when a value lies between two steps, because A-B/S would lose it.
            // From 0, 10, 15, 20 the step of 10 fails at 15, so 0 is written alone and the rest
            // becomes "10-20/5".
            if (candidate > max || !HasValue(field, candidate) || next(e + 1) != candidate) break;
            e = candidate;
        }
        if ((e - v) / step + 1 < 3) {
            item(std::to_string(v));
            // Only v is written, as w may begin a longer run.
            v = w;
            continue;
        }
        std::string text = (v == min && e == max) ? "*" : std::to_string(v) + "-" + std::to_string(e);
        if (step > 1) text += "/" + std::to_string(step);
        item(text);
        v = next(e + 1);
    }
    return out.empty() ? "_" : out;
}

bool TCron::Matches(TDateTime moment) const {
    const TDayTicks dt = DateTimeToDayTicks(moment);
    const TDateParts date = DecodeDateDays(dt.days);
    // A second has 10000 ticks; the fraction is dropped, so a moment matches throughout its
    // second.
    const uint32_t secondOfDay = dt.ticks / 10000;
    const int second = static_cast<int>(secondOfDay % 60);
    const int minute = static_cast<int>(secondOfDay / 60 % 60);
    const int hour = static_cast<int>(secondOfDay / 3600);
    // Day 0 gives 6 and day 1 gives 0, Sunday. The inner "+ 7" keeps dates before day 0 from
    // giving a negative remainder.
    const int weekday = ((dt.days % 7 + 7) % 7 + 6) % 7;  // day 0, 1899-12-30, was a Saturday
    // 1 March 2024 is 59 + 1 + 1 = 61.
    const int yearday = kDaysBeforeMonth[date.month - 1] + date.day + (date.month > 2 && IsLeapYear(date.year) ? 1 : 0);

    if (!HasValue(cfMinutes, minute) || !HasValue(cfHours, hour) || !HasValue(cfMonths, date.month)) return false;
    bool day = HasValue(cfDays, date.day) || HasValue(cfWeekdays, weekday);
    if (!extended_) return day;
    day = day || HasValue(cfYeardays, yearday);
    return day && HasValue(cfYears, date.year) && HasValue(cfSeconds, second);
}

// Fields are judged one by one, not together: "0 0 30 2 _" is not empty, although no February has
// a day 30.
bool TCron::IsEmpty() const {
    const int count = extended_ ? FieldCount : 5;
    bool anyDay = false;
    for (int f = 0; f < count; ++f) {
        auto field = static_cast<TCronField>(f);
        bool empty = FieldEmpty(field);
        if (field == cfDays || field == cfWeekdays || field == cfYeardays)
            anyDay = anyDay || !empty;
        else if (empty)
            return true;
    }
    return !anyDay;
}

}  // namespace mirro
