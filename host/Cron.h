#pragma once
// TCron: a schedule written as a cron-like pattern, asked whether a moment
// matches it.
//
// A pattern has up to eight fields separated by blanks, in this order:
//   0 minutes 0..59, 1 hours 0..23, 2 days of the month 1..31, 3 months 1..12,
//   4 weekdays 0..6 (0 = Sunday, 7 is taken as 0), 5 years 1900..2155,
//   6 days of the year 1..366, 7 seconds 0..59.
// Without Extended only fields 0..4 are parsed and matched; with it all eight.
// A field missing from the pattern takes its whole range.
//
// Field text: "*" or nothing is the whole range; otherwise items separated by
// ",": N, A-B, -B (from the minimum), A- (to the maximum), * , each optionally
// followed by /S (every S-th value from the start of the item; a step of 0
// counts as 1). A plain N/S is N alone. Reading stops at the first character
// that is none of digit, "*", ",", "-", "/": "_" gives an empty field. Values
// outside the field's range are dropped; parsing never raises.
//
// Before parsing, the pattern is lower-cased and the words "@yearly",
// "@annually", "@monthly", "@weekly", "@daily", "@midnight", "@hourly",
// "sun".."sat" and "jan".."dec" are replaced where they stand as whole words
// (not next to a digit, "_" or a letter). An empty pattern empties every field.
//
// Matching: every considered field other than the day fields must contain the
// moment's value; of the considered day fields (days of the month, weekdays,
// days of the year) at least one must. A full days-of-the-month field therefore
// makes a weekday restriction void; to schedule by weekday only, write "_" in
// the other day fields.
//
// IsEmpty tells that the pattern can match no moment by its fields: a
// considered non-day field is empty, or every considered day field is.
//
// FieldToText writes a field back: "*" for the whole range, runs of three or
// more values at a fixed step as A-B or A-B/S ("*" or "*/S" when the run spans
// the whole range), other values alone, items separated by ","; "_" when empty.
#include <bitset>
#include <cstdint>
#include <string>

#include "base/DateTime.h"

namespace mirro {

enum TCronField : int {
    cfMinutes = 0,
    cfHours = 1,
    cfDays = 2,
    cfMonths = 3,
    cfWeekdays = 4,
    cfYears = 5,
    cfYeardays = 6,
    cfSeconds = 7,
};

class TCron {
public:
    static constexpr int FieldCount = 8;

    TCron() = default;
    virtual ~TCron() = default;

    bool Extended() const { return extended_; }
    void SetExtended(bool extended) { extended_ = extended; }

    // Parses fields 0..4 (0..7 when Extended); the other fields keep their values.
    void SetPattern(const std::string& pattern);
    virtual void ParseField(TCronField field, const std::string& text);
    virtual std::string FieldToText(TCronField field) const;

    // EConvertError for a value that is no date-time.
    bool Matches(TDateTime moment) const;
    bool IsEmpty() const;

    bool HasValue(TCronField field, int value) const;
    void SetValue(TCronField field, int value, bool on);
    void SetRange(TCronField field, int from, int to, bool on);

    static int FieldMin(TCronField field);
    static int FieldMax(TCronField field);

    static void ReplaceTokens(std::string& pattern);
    // Field n (0-based) of a pattern whose fields are separated by blanks;
    // empty when there are fewer fields.
    static std::string ExtractField(const std::string& pattern, int n);

private:
    bool FieldEmpty(TCronField field) const;
    void ClearField(TCronField field);

    // One set per field indexed by the value (years by value - 1900); days of
    // the year 256..366 live in the ninth set at value - 256.
    std::bitset<256> sets_[FieldCount + 1];
    bool extended_ = false;
};

}  // namespace mirro
