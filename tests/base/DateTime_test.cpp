/*
 * Checks the conversions between calendar parts, signed day numbers, ticks of a ten-thousandth of
 * a second and floating-point date values, and the text patterns for them. Day 0 is 1899-12-30,
 * and a day has 864000000 ticks. Tables pin known values, while loops encode and decode long runs
 * to show that nothing is lost. Before day 0 the time of day is subtracted from the day number, so
 * negative days are tested as well as positive ones.
 */
#include "base/DateTime.h"

#include <cmath>
#include <ctime>

#include <gtest/gtest.h>

#include "base/Exception.h"

using namespace mirro;

namespace {

struct DayCase {
    int y, m, d;
    int32_t days;
};

const DayCase kDayCases[] = {
    {1899, 12, 30, 0},   {1899, 12, 31, 1},       {1899, 12, 29, -1},   {1900, 1, 1, 2},
    {1900, 2, 28, 60},   {1900, 3, 1, 61},  // 1900 is no leap year (no Lotus day 60)
    {2000, 1, 1, 36526}, {2000, 2, 29, 36585},    {1970, 1, 1, 25569},  {1850, 1, 1, -18260},
    {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {2024, 2, 29, 45351}, {1600, 3, 1, -109511},
};

}  // namespace

TEST(DateTime, DayNumbers) {
    for (const auto& c : kDayCases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(EncodeDateDays(c.y, c.m, c.d), c.days);
        TDateParts p = DecodeDateDays(c.days);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), static_cast<double>(c.days));
    }
}

TEST(DateTime, EveryDayRoundTrips) {
    // consecutive day numbers from 1700 to 2100, each one decodes and re-encodes
    int32_t first = EncodeDateDays(1700, 1, 1);
    int32_t last = EncodeDateDays(2100, 12, 31);
    // Starting from the day before, 1699-12-31, gives the first pass a predecessor to compare
    // with.
    TDateParts prev = DecodeDateDays(first - 1);
    for (int32_t d = first; d <= last; ++d) {
        TDateParts p = DecodeDateDays(d);
        ASSERT_TRUE(IsValidDate(p.year, p.month, p.day)) << d;
        ASSERT_EQ(EncodeDateDays(p.year, p.month, p.day), d);
        // A round trip alone would also pass if both directions jumped over the same month. So
        // each date must follow the previous one: either the next day of the same month, or day 1
        // of the next month, as from 1999-12-31 to 2000-01-01.
        bool nextDay = p.year == prev.year && p.month == prev.month && p.day == prev.day + 1;
        bool nextMonth = p.day == 1 && ((p.year == prev.year && p.month == prev.month + 1) ||
                                        (p.year == prev.year + 1 && p.month == 1 && prev.month == 12));
        ASSERT_TRUE(nextDay || nextMonth) << d;
        prev = p;
    }
}

TEST(DateTime, InvalidDates) {
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 4, 31));
    EXPECT_FALSE(IsValidDate(2023, 13, 1));
    EXPECT_FALSE(IsValidDate(2023, 0, 1));
    EXPECT_FALSE(IsValidDate(0, 1, 1));
    EXPECT_THROW(EncodeDateDays(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2023, 1, 0), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0), EConvertError);
    // The fraction counts ten-thousandths of a second, so 10000 is refused instead of being
    // carried into the seconds.
    EXPECT_THROW(EncodeTime(0, 0, 0, 10000), EConvertError);
}

TEST(DateTime, NegativeValuesFollowClassicConvention) {
    // -1.25 is 1899-12-29 06:00
    TDateParts d;
    TTimeParts t;
    DecodeDateTime(-1.25, d, t);
    EXPECT_EQ(d.year, 1899);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(t.hour, 6);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(EncodeDateTime({1899, 12, 29}, {6, 0, 0, 0}), -1.25);
    // 1850-06-15 18:00 is day -18095 with 0.75 of the day
    int32_t days = EncodeDateDays(1850, 6, 15);
    EXPECT_EQ(days, -18095);
    // The time is taken off the day: 18:00 is 0.75, so the value is -18095.75. A later hour of the
    // same day therefore gives a smaller number.
    EXPECT_EQ(EncodeDateTime({1850, 6, 15}, {18, 0, 0, 0}), days - 0.75);
    TDayTicks dt = DateTimeToDayTicks(days - 0.75);
    EXPECT_EQ(dt.days, days);
    EXPECT_EQ(dt.ticks, 18u * 3600u * 10000u);
    // day 0 with a time stays positive
    EXPECT_EQ(EncodeDateTime({1899, 12, 30}, {12, 0, 0, 0}), 0.5);
}

TEST(DateTime, TenThousandthsRoundTripExactly) {
    const TDateParts dates[] = {{1850, 1, 1},   {1850, 12, 31}, {1899, 12, 29}, {1899, 12, 30},
                                {1899, 12, 31}, {1900, 1, 1},   {2000, 1, 1},   {2038, 1, 19},
                                {2999, 12, 31}, {9999, 12, 31}, {1, 1, 1}};
    const TTimeParts times[] = {{0, 0, 0, 0},       {0, 0, 0, 1},     {23, 59, 59, 9999}, {12, 0, 0, 0},
                                {12, 34, 56, 7890}, {6, 0, 0, 5000},  {23, 59, 59, 9998}, {0, 0, 1, 9999},
                                {1, 2, 3, 4},       {17, 3, 7, 1234}, {11, 59, 59, 9999}};
    for (const auto& d : dates) {
        for (const auto& t : times) {
            SCOPED_TRACE(testing::Message() << d.year << "-" << d.month << "-" << d.day << " " << t.hour << ":"
                                            << t.minute << ":" << t.second << "." << t.fraction);
            // Rounding to the nearest tick makes this exact. Near day 2958465 neighbouring doubles
            // are 2^-31 of a day apart, about 0.4 of a tick, so the stored value is off by about
            // 0.2 of a tick at most; cutting off instead of rounding could lose one.
            TDateTime v = EncodeDateTime(d, t);
            TDateParts d2;
            TTimeParts t2;
            DecodeDateTime(v, d2, t2);
            EXPECT_EQ(d2.year, d.year);
            EXPECT_EQ(d2.month, d.month);
            EXPECT_EQ(d2.day, d.day);
            EXPECT_EQ(t2.hour, t.hour);
            EXPECT_EQ(t2.minute, t.minute);
            EXPECT_EQ(t2.second, t.second);
            EXPECT_EQ(t2.fraction, t.fraction);
            TDayTicks dt = DateTimeToDayTicks(v);
            EXPECT_EQ(dt.days, EncodeDateDays(d.year, d.month, d.day));
            EXPECT_EQ(dt.ticks, static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 10000 + t.fraction));
            EXPECT_EQ(DayTicksToDateTime(dt.days, dt.ticks), v);
        }
    }
}

TEST(DateTime, EveryTickOfAnHourRoundTrips) {
    // all ticks of one hour near the end of a day, on a positive and a negative day
    for (int32_t day : {45000, -18000}) {
        // An hour is 36000000 ticks, so this starts at 22:59:59.9999. Steps of 7 keep it to about
        // 5.1 million values a day, and ASSERT stops at the first mismatch.
        for (uint32_t ticks = 863999999u - 36000000u; ticks <= 863999999u; ticks += 7) {
            TDayTicks dt = DateTimeToDayTicks(DayTicksToDateTime(day, ticks));
            ASSERT_EQ(dt.days, day);
            ASSERT_EQ(dt.ticks, ticks);
        }
    }
}

TEST(DateTime, RoundingAtMidnightMovesToNextDay) {
    // 2000-01-01 23:59:59.99996 rounds to 2000-01-02 00:00:00.0000
    double v = 36526.0 + (863999999.6 / 864000000.0);
    // 863999999.6 ticks round up to 864000000, a full day, which must be carried into the day
    // number instead of being returned as a tick count out of range.
    TDayTicks dt = DateTimeToDayTicks(v);
    EXPECT_EQ(dt.days, 36527);
    EXPECT_EQ(dt.ticks, 0u);
    TDateParts d;
    TTimeParts t;
    DecodeDateTime(v, d, t);
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 2);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.fraction, 0);
    // just below the rounding point stays on the day
    v = 36526.0 + (863999999.4 / 864000000.0);
    dt = DateTimeToDayTicks(v);
    EXPECT_EQ(dt.days, 36526);
    EXPECT_EQ(dt.ticks, 863999999u);
    // negative side: 1899-12-29 at "24:00" is 1899-12-30 00:00
    v = -1.0 - (863999999.7 / 864000000.0);
    // The value is almost -2, yet the result is day 0: the time part rounds up to a full day, and
    // time runs forward from day -1 even on the negative side.
    dt = DateTimeToDayTicks(v);
    EXPECT_EQ(dt.days, 0);
    EXPECT_EQ(dt.ticks, 0u);
    // 1850: the same
    int32_t day = EncodeDateDays(1850, 3, 1);
    v = day - (863999999.8 / 864000000.0);
    dt = DateTimeToDayTicks(v);
    EXPECT_EQ(dt.days, day + 1);
    EXPECT_EQ(dt.ticks, 0u);
    EXPECT_EQ(DecodeDate(v).day, 2);
}

TEST(DateTime, DayTicksNormalizesOverflowingTicks) {
    EXPECT_EQ(DayTicksToDateTime(10, 864000000u), 11.0);
    // 1296000000 ticks are one and a half days: one is added to the day number, the rest becomes
    // 0.5.
    EXPECT_EQ(DayTicksToDateTime(10, 864000000u + 432000000u), 11.5);
}

TEST(DateTime, EncodeTimeFractions) {
    EXPECT_EQ(EncodeTime(12, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0), 0.25);
    TTimeParts t = DecodeTime(EncodeTime(13, 14, 15, 1617));
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 14);
    EXPECT_EQ(t.second, 15);
    EXPECT_EQ(t.fraction, 1617);
}

TEST(DateTime, FormatDateTimeTokens) {
    // The fraction 1239 is 123.9 milliseconds, which tells truncation (123) from rounding (124).
    TDateTime v = EncodeDateTime({2024, 3, 7}, {9, 5, 4, 1239});
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-07 09:05:04.123"},
        {"yyyy/mm/dd", "2024-03-07"},
        {"yy m d h n s z", "24 3 7 9 5 4 123"},
        {"dd.mm.yyyy", "07.03.2024"},
        {"hh:mm", "09:05"},  // "mm" right after an hour is minutes
        {"YYYYMMDDHHNNSS", "20240307090504"},
        {"'yyyy' \"hh\" x", "yyyy hh x"},
        {"[hh]", "[09]"},
        {"", ""},
    };
    // A single letter gives no leading zero, a slash comes out as a dash, and quoted text loses
    // its quotes but is not read as tokens.
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, v), c.expected) << c.pattern;
    // milliseconds are truncated from the ten-thousandths
    EXPECT_EQ(FormatDateTime("zzz", EncodeTime(0, 0, 0, 9999)), "999");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", EncodeDateTime({1850, 6, 15}, {18, 30, 0, 0})), "1850-06-15 18:30");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", 0.0), "1899-12-30");
}

TEST(DateTime, NowIsNearTheSystemClock) {
    time_t secs = time(nullptr);
    TDateTime utc = NowUTC();
    double expected = 25569.0 + static_cast<double>(secs) / 86400.0;
    // time() cuts off the part of a second and was read first, so the two differ a little; five
    // seconds leave room for a slow machine.
    EXPECT_NEAR(utc, expected, 5.0 / 86400.0);
    TDateTime local = Now();
    // Local time can be up to 14 hours away from UTC, so 15 hours covers the time zones in use.
    EXPECT_NEAR(local, utc, 15.0 / 24.0);
}
