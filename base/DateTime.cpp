/*
 * Converts between calendar parts, day numbers with 1/10000 s ticks, and the TDateTime double.
 * Encoding checks the parts, turns the date into a day number and the time into ticks, and
 * DayTicksToDateTime joins the two. Decoding runs the other way through DateTimeToDayTicks, the
 * one place where a double is rounded, so the date and time taken from a value agree. The clock
 * readers and the pattern formatter sit on top of these paths. Apart from constant tables no state
 * is shared, and bad input raises EConvertError.
 */
#include "base/DateTime.h"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "base/Exception.h"

namespace mirro {

namespace {

constexpr int64_t kTicksPerDay = 864000000;  // 1/10000 s
constexpr double kTicksPerDayD = 864000000.0;
constexpr int32_t kUnixEpochDays = 25569;  // 1970-01-01 since 1899-12-30

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

TDateParts CivilFromDays(int64_t z) {
    z += 719468;
    // Division truncates toward zero, so negative day numbers are shifted first to get a floor;
    // this keeps doe within 0..146096 and the unsigned steps below valid.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    TDateParts r;
    // January and February were counted in the previous March-based year, so the calendar year is
    // one higher for them.
    r.year = static_cast<int>(y + (m <= 2));
    r.month = static_cast<int>(m);
    r.day = static_cast<int>(d);
    return r;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12 because it indexes the table; IsValidDate tests the month before it
// calls this.
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The range checks keep the result at or below 863999999 (23:59:59.9999), which also fits the int
// arithmetic. 06:00 gives 21600 * 10000 = 216000000.
uint32_t TimeTicks(int hour, int minute, int second, int fraction) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || fraction < 0 ||
        fraction > 9999)
        throw EConvertError(
            fmt::format("Invalid argument to time encode ({}:{}:{}.{})", hour, minute, second, fraction));
    return static_cast<uint32_t>(((hour * 60 + minute) * 60 + second) * 10000 + fraction);
}

TTimeParts TicksToTime(uint32_t ticks) {
    TTimeParts t;
    t.fraction = static_cast<int>(ticks % 10000);
    uint32_t secs = ticks / 10000;
    t.second = static_cast<int>(secs % 60);
    secs /= 60;
    t.minute = static_cast<int>(secs % 60);
    t.hour = static_cast<int>(secs / 60);
    return t;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int32_t EncodeDateDays(int year, int month, int day) {
    if (!IsValidDate(year, month, day))
        throw EConvertError(fmt::format("Invalid argument to date encode ({}-{}-{})", year, month, day));
    // The civil count starts at 1970-01-01, so that date yields 0 + 25569; 1899-12-30 yields 0.
    return static_cast<int32_t>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                kUnixEpochDays);
}

TDateParts DecodeDateDays(int32_t days) { return CivilFromDays(static_cast<int64_t>(days) - kUnixEpochDays); }

TDateTime EncodeDate(int year, int month, int day) { return EncodeDateDays(year, month, day); }

TDateTime EncodeTime(int hour, int minute, int second, int fraction) {
    // 06:00 becomes 216000000 / 864000000 = 0.25.
    return TimeTicks(hour, minute, second, fraction) / kTicksPerDayD;
}

TDateTime EncodeDateTime(const TDateParts& d, const TTimeParts& t) {
    int32_t days = EncodeDateDays(d.year, d.month, d.day);
    return DayTicksToDateTime(days, TimeTicks(t.hour, t.minute, t.second, t.fraction));
}

// The finite and range test has to come before the casts, since converting a NaN or an oversized
// double to an integer is undefined.
TDayTicks DateTimeToDayTicks(TDateTime value) {
    if (!std::isfinite(value) || value > 2958466.0 || value < -693594.0)
        throw EConvertError(fmt::format("Invalid date-time value {}", value));
    // Truncation goes toward zero and the fraction loses its sign, so -1.25 becomes day -1 with
    // 0.25, that is 06:00 on 1899-12-29. A floor would give day -2 instead.
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);  // exact
    int64_t days = static_cast<int64_t>(whole);
    int64_t ticks = std::llround(frac * kTicksPerDayD);
    if (ticks >= kTicksPerDay) {  // rounds up to 24:00: the next day's midnight
        ticks -= kTicksPerDay;
        // Adding one is right for negative days too, because time runs forward within each day:
        // day -1 at 24:00 is day 0 at 00:00.
        days += 1;
    }
    TDayTicks r;
    r.days = static_cast<int32_t>(days);
    r.ticks = static_cast<uint32_t>(ticks);
    return r;
}

TDateTime DayTicksToDateTime(int32_t days, uint32_t ticks) {
    int64_t d = days;
    int64_t t = ticks;
    // Ticks of a whole day or more carry into the day number, so the fraction stays below 1 and
    // cannot alter the integer part.
    if (t >= kTicksPerDay) {
        d += t / kTicksPerDay;
        t %= kTicksPerDay;
    }
    double frac = static_cast<double>(t) / kTicksPerDayD;
    // Before day 0 the fraction is subtracted to match the decoding: day -1 with 216000000 ticks
    // gives -1 - 0.25 = -1.25.
    return d >= 0 ? static_cast<double>(d) + frac : static_cast<double>(d) - frac;
}

void DecodeDateTime(TDateTime value, TDateParts& date, TTimeParts& time) {
    TDayTicks dt = DateTimeToDayTicks(value);
    date = DecodeDateDays(dt.days);
    time = TicksToTime(dt.ticks);
}

// The time is rounded before the date is taken, so a value just short of midnight reports the next
// day here and 00:00 in DecodeTime.
TDateParts DecodeDate(TDateTime value) { return DecodeDateDays(DateTimeToDayTicks(value).days); }

TTimeParts DecodeTime(TDateTime value) { return TicksToTime(DateTimeToDayTicks(value).ticks); }

namespace {

TDateTime FromTimespec(const struct timespec& ts, bool local) {
    time_t secs = ts.tv_sec;
    struct tm tm {};
    if (local)
        localtime_r(&secs, &tm);
    else
        gmtime_r(&secs, &tm);
    // struct tm counts years from 1900 and months from 0.
    int32_t days = EncodeDateDays(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // leap second
    // The clamp above is needed because TimeTicks rejects second 60. The nanoseconds are
    // truncated, not rounded, so 999999999 gives 9999 and stays in range.
    uint32_t ticks = TimeTicks(tm.tm_hour, tm.tm_min, sec, static_cast<int>(ts.tv_nsec / 100000));
    return DayTicksToDateTime(days, ticks);
}

}  // namespace

TDateTime Now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FromTimespec(ts, true);
}

TDateTime NowUTC() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FromTimespec(ts, false);
}

// Walks the pattern token by token; each case advances i past what it consumed. The value is
// decoded first, so an out-of-range one raises even for a pattern without any date token.
std::string FormatDateTime(const std::string& pattern, TDateTime value) {
    TDateParts d;
    TTimeParts t;
    DecodeDateTime(value, d, t);
    const int ms = t.fraction / 10;

    std::string out;
    out.reserve(pattern.size() + 8);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    auto two = [&out](int v) { fmt::format_to(std::back_inserter(out), "{:02}", v); };
    auto one = [&out](int v) { fmt::format_to(std::back_inserter(out), "{}", v); };
    bool afterHour = false;  // "m"/"mm" right after an hour token means minutes

    const size_t n = pattern.size();
    size_t i = 0;
    while (i < n) {
        char c = pattern[i];
        char lc = lower(c);
        // Length of the run of the same letter, ignoring case; each case decides how much of it
        // forms one token.
        size_t run = 1;
        while (i + run < n && lower(pattern[i + run]) == lc) ++run;
        switch (lc) {
            case '"':
            case '\'': {
                // Only the same quote character closes the text, so the other kind may appear
                // inside it. Without a closing quote the rest of the pattern is literal.
                size_t close = pattern.find(c, i + 1);
                if (close == std::string::npos) close = n;
                out.append(pattern, i + 1, close - i - 1);
                i = close < n ? close + 1 : n;
                continue;
            }
            case 'y':
                if (run >= 3) {
                    fmt::format_to(std::back_inserter(out), "{:04}", d.year);
                    // Three or more letters print a four-digit year but consume at most four; what
                    // remains starts a new token.
                    i += run >= 4 ? 4 : run;
                } else {
                    two(d.year % 100);
                    i += run;
                }
                afterHour = false;
                continue;
            case 'm': {
                size_t take = run >= 2 ? 2 : 1;
                // In "hh:mm" the colon leaves afterHour set, so "mm" prints minutes. The flag is
                // then cleared, and a later "mm" prints the month.
                int v = afterHour ? t.minute : d.month;
                take == 2 ? two(v) : one(v);
                i += take;
                afterHour = false;
                continue;
            }
            case 'd': {
                size_t take = run >= 2 ? 2 : 1;
                take == 2 ? two(d.day) : one(d.day);
                i += take;
                afterHour = false;
                continue;
            }
            case 'h': {
                size_t take = run >= 2 ? 2 : 1;
                take == 2 ? two(t.hour) : one(t.hour);
                i += take;
                afterHour = true;
                continue;
            }
            case 'n': {
                size_t take = run >= 2 ? 2 : 1;
                take == 2 ? two(t.minute) : one(t.minute);
                i += take;
                afterHour = false;
                continue;
            }
            case 's': {
                size_t take = run >= 2 ? 2 : 1;
                take == 2 ? two(t.second) : one(t.second);
                i += take;
                afterHour = false;
                continue;
            }
            case 'z':
                if (run >= 3) {
                    fmt::format_to(std::back_inserter(out), "{:03}", ms);
                    i += 3;
                } else {
                    one(ms);
                    i += 1;
                }
                afterHour = false;
                continue;
            case '/':
                out += '-';
                ++i;
                continue;
            case ':':
                out += ':';
                ++i;
                continue;
            default:
                out += c;
                ++i;
                continue;
        }
    }
    return out;
}

}  // namespace mirro
