#pragma once
// TDateTime: days since 1899-12-30 00:00 as a double; the fraction is the
// time of day. 0 means "none" where the callers say so. Dates before 1899-12-30
// are negative with a positive time fraction taken as its absolute value
// (the classic convention: -1.25 is 1899-12-29 06:00).
//
// Conversions keep 1/10000 s exactly (the resolution of Firebird's TIME and
// TIMESTAMP): a value built from parts decodes to the same parts.
#include <cstdint>
#include <string>

namespace mirro {

using TDateTime = double;

struct TDateParts {
    int year = 0, month = 0, day = 0;
};
struct TTimeParts {
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;  // ten-thousandths of a second, 0..9999
};

// Whole days since 1899-12-30 for a proleptic Gregorian date; raises EConvertError
// for an invalid date.
int32_t EncodeDateDays(int year, int month, int day);
TDateParts DecodeDateDays(int32_t days);
bool IsValidDate(int year, int month, int day);

TDateTime EncodeDate(int year, int month, int day);
// Time of day as a fraction of a day; fraction in 1/10000 s.
TDateTime EncodeTime(int hour, int minute, int second, int fraction = 0);
TDateTime EncodeDateTime(const TDateParts& d, const TTimeParts& t);

// Splits a TDateTime into its date and time of day, rounding to 1/10000 s
// (a time that rounds to 24:00 moves to the next day).
void DecodeDateTime(TDateTime value, TDateParts& date, TTimeParts& time);
TDateParts DecodeDate(TDateTime value);
TTimeParts DecodeTime(TDateTime value);

// Day number and time of day in 1/10000 s, the exact split used for Firebird.
struct TDayTicks {
    int32_t days = 0;
    uint32_t ticks = 0;  // 0 .. 863999999
};
TDayTicks DateTimeToDayTicks(TDateTime value);
TDateTime DayTicksToDateTime(int32_t days, uint32_t ticks);

TDateTime Now();     // local time
TDateTime NowUTC();  // UTC

// Formats with the patterns the system uses: "yyyy" "yy" "mm" "m" "dd" "d" "hh" "h"
// "nn" "n" "ss" "s" "zzz"; ":" is the time separator ":", "/" the date
// separator "-"; text in double or single quotes is literal; every other
// character is copied.
std::string FormatDateTime(const std::string& pattern, TDateTime value);

}  // namespace mirro
