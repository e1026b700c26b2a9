/*
 * Checks the cron schedule class with tables of patterns and expected results, from single fields
 * up to whole schedules. A pattern has its names and @ shortcuts replaced, is split at blanks, and
 * each field becomes a set of numbers that can be printed back or tested against a moment. The
 * fields stand in the order minutes, hours, days, months, weekdays, years, year days, seconds; the
 * last three belong to the extended form. The extended flag is set before the pattern, because it
 * decides which fields the pattern fills.
 */
#include "host/Cron.h"

#include <gtest/gtest.h>

namespace mirro {
namespace {

// Probes the field's whole range in ascending order, so results compare as sorted lists. Weekday 7
// shows up as 0, since the range ends at 6.
std::vector<int> Values(const TCron& cron, TCronField field) {
    std::vector<int> values;
    for (int v = TCron::FieldMin(field); v <= TCron::FieldMax(field); ++v)
        if (cron.HasValue(field, v)) values.push_back(v);
    return values;
}

// Both ends are included when the step lands on them: Range(0, 59) has 60 values.
std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> values;
    for (int v = from; v <= to; v += step) values.push_back(v);
    return values;
}

TDateTime At(int year, int month, int day, int hour, int minute, int second, int fraction = 0) {
    return EncodeDateTime({year, month, day}, {hour, minute, second, fraction});
}

TEST(CronTest, ParsesFieldTexts) {
    struct Case {
        TCronField field;
        const char* text;
        std::vector<int> values;
    } cases[] = {
        {cfMinutes, "*", Range(0, 59)},
        {cfMinutes, "", Range(0, 59)},
        {cfMinutes, "*/15", {0, 15, 30, 45}},
        {cfMinutes, "10-20/5", {10, 15, 20}},
        {cfMinutes, "-5", Range(0, 5)},
        {cfMinutes, "45-", Range(45, 59)},
        {cfMinutes, "5/15", {5}},
        {cfMinutes, "1,3,5", {1, 3, 5}},
        {cfMinutes, ",1,,3", {1, 3}},
        {cfMinutes, "_", {}},
        {cfMinutes, "x1", {}},
        {cfMinutes, "1,2_5", {1, 2}},  // reading stops at "_"
        {cfMinutes, "1-3-5", {1, 2, 3, 5}},
        {cfMinutes, "*/0", Range(0, 59)},  // a step of 0 counts as 1
        {cfMinutes, "0-10/0", Range(0, 10)},
        {cfMinutes, "3-1", {}},
        {cfMinutes, "55-70", Range(55, 59)},
        {cfMinutes, "70", {}},
        {cfMinutes, "99999999999", {}},              // too big for an int: no number
        {cfMinutes, "0-99999999999", Range(0, 59)},  // no upper number: up to the maximum
        {cfMinutes, "*/99999999999", Range(0, 59)},
        {cfHours, "*/6", {0, 6, 12, 18}},
        {cfDays, "*/10", {1, 11, 21, 31}},
        {cfDays, "0-2", {1, 2}},
        {cfDays, "-3", {1, 2, 3}},
        {cfMonths, "*/5", {1, 6, 11}},
        {cfWeekdays, "7", {0}},
        {cfWeekdays, "5-7", {0, 5, 6}},
        {cfYears, "2024,2030-2031", {2024, 2030, 2031}},
        {cfYears, "1899-1901", {1900, 1901}},
        {cfYears, "2150-", Range(2150, 2155)},
        {cfYeardays, "250-260", Range(250, 260)},
        {cfYeardays, "360-", Range(360, 366)},
        {cfSeconds, "*/20", {0, 20, 40}},
    };
    for (const Case& c : cases) {
        TCron cron;
        cron.ParseField(c.field, c.text);
        EXPECT_EQ(Values(cron, c.field), c.values) << "field " << c.field << " text \"" << c.text << '"';
    }
}

// Years run from 1900 to 2155, exactly 256 values, while year days need 366 and so would not fit a
// set of 256 members.
TEST(CronTest, WholeRangesFillEverySet) {
    TCron cron;
    cron.ParseField(cfYears, "*");
    EXPECT_EQ(Values(cron, cfYears).size(), 256u);
    cron.ParseField(cfYeardays, "*");
    EXPECT_EQ(Values(cron, cfYeardays), Range(1, 366));
}

TEST(CronTest, FieldToTextWritesRunsAndSingleValues) {
    struct Case {
        TCronField field;
        const char* text;
        const char* printed;
    } cases[] = {
        {cfMinutes, "*", "*"},
        {cfWeekdays, "0,3,6", "*/3"},
        {cfWeekdays, "*/2", "*/2"},
        {cfMinutes, "0,15,30,45", "0-45/15"},
        {cfMinutes, "*/15", "0-45/15"},
        {cfMinutes, "5,7", "5,7"},
        {cfMinutes, "1-3", "1-3"},
        {cfMinutes, "1,2", "1,2"},
        {cfMinutes, "_", "_"},
        {cfMinutes, "7", "7"},
        {cfMinutes, "0,2,3", "0,2,3"},
        {cfMinutes, "0,2,4,5", "0-4/2,5"},
        {cfMinutes, "1-3,10-20/5,59", "1-3,10-20/5,59"},
        {cfMinutes, "-5", "0-5"},
        {cfHours, "*/2", "0-22/2"},
        {cfDays, "*", "*"},
        {cfDays, "2-31", "2-31"},
        {cfYears, "2020-2030", "2020-2030"},
        {cfYears, "*", "*"},
        {cfYeardays, "*", "*"},
        {cfYeardays, "250-260", "250-260"},
        {cfYeardays, "1-366/5", "*/5"},
        {cfYeardays, "2-366/4", "2-366/4"},
    };
    for (const Case& c : cases) {
        TCron cron;
        cron.ParseField(c.field, c.text);
        EXPECT_EQ(cron.FieldToText(c.field), c.printed) << "field " << c.field << " text \"" << c.text << '"';
    }
}

// The sets are compared and not the texts, since printing may choose another spelling. The same
// texts go through each field, so numbers outside a narrower range are dropped on the first parse;
// years lose all of "0,2,4,5" and must survive the trip as "_".
TEST(CronTest, PrintedFieldParsesBackToTheSameValues) {
    const char* texts[] = {"*", "_", "0,2,4,5", "1-3,10-20/5,59", "*/7", "3,9,27,28,29", "5-40/3,41"};
    for (int f = 0; f < TCron::FieldCount; ++f) {
        auto field = static_cast<TCronField>(f);
        for (const char* text : texts) {
            TCron cron, again;
            cron.ParseField(field, text);
            again.ParseField(field, cron.FieldToText(field));
            EXPECT_EQ(Values(again, field), Values(cron, field)) << "field " << f << " text " << text;
        }
    }
}

TEST(CronTest, ReplacesTokensThatStandAsWholeWords) {
    // A letter, digit or underscore next to a name blocks the replacement, whereas "-" and "," do
    // not, so "MON-FRI" becomes "1-5". Shortcuts expand as plain text: "@daily * * 5" yields eight
    // fields, and the 5 lands in the seconds.
    struct Case {
        const char* pattern;
        const char* replaced;
    } cases[] = {
        {"0 12 * * Mon", "0 12 * * 1"},
        {"0 12 * * MON-FRI", "0 12 * * 1-5"},
        {"0 0 1 Jan,Dec *", "0 0 1 1,12 *"},
        {"sat,sun", "6,0"},
        {"month", "month"},
        {"monday", "monday"},
        {"1mon", "1mon"},
        {"mon_", "mon_"},
        {"@Hourly", "0 * * * *"},
        {"@yearly", "0 0 1 1 *"},
        {"@annually", "0 0 1 1 *"},
        {"@monthly", "0 0 1 * *"},
        {"@weekly", "0 0 * * 0"},
        {"@daily", "0 0 * * *"},
        {"@midnight", "0 0 * * *"},
        {"x@daily", "x@daily"},
        {"@daily * * 5", "0 0 * * * * * 5"},
    };
    for (const Case& c : cases) {
        // ReplaceTokens edits its argument in place, so it gets a copy and the original stays
        // available for the failure message.
        std::string pattern = c.pattern;
        TCron::ReplaceTokens(pattern);
        EXPECT_EQ(pattern, c.replaced) << c.pattern;
    }
}

TEST(CronTest, ExtractsBlankSeparatedFields) {
    // Leading blanks are skipped and a run of blanks counts as one separator. An index past the
    // last field gives an empty string.
    const std::string pattern = "  0  12\t3 * ";
    EXPECT_EQ(TCron::ExtractField(pattern, 0), "0");
    EXPECT_EQ(TCron::ExtractField(pattern, 1), "12\t3");  // only blanks separate
    EXPECT_EQ(TCron::ExtractField(pattern, 2), "*");
    EXPECT_EQ(TCron::ExtractField(pattern, 3), "");
    EXPECT_EQ(TCron::ExtractField("", 0), "");
}

struct MatchCase {
    const char* pattern;
    TDateTime moment;
    bool matches;
};

void CheckMatches(bool extended, std::initializer_list<MatchCase> cases) {
    for (const MatchCase& c : cases) {
        // Each case needs its own object, because a short pattern leaves the extended fields as an
        // earlier pattern set them.
        TCron cron;
        cron.SetExtended(extended);
        cron.SetPattern(c.pattern);
        EXPECT_EQ(cron.Matches(c.moment), c.matches)
            << '"' << c.pattern << "\" at " << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.moment);
    }
}

// Days, weekdays and year days are alternatives: one of them matching is enough, while the
// remaining fields must all match. A schedule for Mondays alone therefore needs "_" in the other
// two, as a full Days field already accepts a Tuesday. Omitted seconds match the whole minute, but
// a trailing 0 rejects 12:00:01. Year days follow the leap year: day 300 is 27 October in 2023 and
// 26 October in 2024.
TEST(CronTest, ExtendedPatternMatchesEveryField) {
    // 2024-01-01 was a Monday; 2024 is a leap year.
    CheckMatches(true, {
                           {"0 12 * * *", At(2024, 1, 1, 12, 0, 0), true},
                           {"0 12 * * *", At(2024, 1, 1, 12, 0, 59, 9999), true},
                           {"0 12 * * *", At(2031, 7, 15, 12, 0, 30), true},
                           {"0 12 * * *", At(2024, 1, 1, 12, 1, 0), false},
                           {"0 12 * * *", At(2024, 1, 1, 11, 59, 59), false},
                           {"0 12 * * mon", At(2024, 1, 2, 12, 0, 0), true},  // Days full: every day
                           {"0 12 _ * mon * _ 0", At(2024, 1, 1, 12, 0, 0), true},
                           {"0 12 _ * mon * _ 0", At(2024, 1, 8, 12, 0, 0), true},
                           {"0 12 _ * mon * _ 0", At(2024, 1, 1, 12, 0, 1), false},
                           {"0 12 _ * mon * _ 0", At(2024, 1, 2, 12, 0, 0), false},
                           {"0 12 _ * sun * _ 0", At(2023, 12, 31, 12, 0, 0), true},
                           {"0 12 _ * 7 * _ 0", At(2023, 12, 31, 12, 0, 0), true},
                           {"0 12 _ * mon * _ 0", At(1900, 1, 1, 12, 0, 0), true},
                           {"0 12 * * *", At(1899, 12, 31, 12, 0, 0), false},  // before the first year
                           {"@hourly", At(2024, 5, 6, 7, 0, 0), true},
                           {"@hourly", At(2024, 5, 6, 7, 0, 42), true},
                           {"@hourly", At(2024, 5, 6, 7, 1, 0), false},
                           {"* * * * * 2024", At(2024, 12, 31, 23, 59, 59), true},
                           {"* * * * * 2024", At(2025, 1, 1, 0, 0, 0), false},
                           {"* * _ * _ * 300", At(2023, 10, 27, 0, 0, 0), true},
                           {"* * _ * _ * 300", At(2024, 10, 26, 0, 0, 0), true},
                           {"* * _ * _ * 300", At(2024, 10, 27, 0, 0, 0), false},
                           {"* * _ * _ * 60", At(2024, 2, 29, 0, 0, 0), true},
                           {"* * _ * _ * 366", At(2024, 12, 31, 0, 0, 0), true},
                           {"* * _ * _ * 366", At(2023, 12, 31, 0, 0, 0), false},
                           {"* * * 2 * * * 30", At(2024, 2, 10, 3, 4, 30), true},
                           {"* * * 2 * * * 30", At(2024, 3, 10, 3, 4, 30), false},
                           {"* * 15 * _ * _ *", At(2024, 3, 15, 3, 4, 30), true},
                           {"* * 15 * _ * _ *", At(2024, 3, 16, 3, 4, 30), false},
                           {"", At(2024, 3, 15, 3, 4, 30), false},
                       });
}

TEST(CronTest, ShortPatternIgnoresTheExtendedFields) {
    // The either-or rule for days holds here too: 8 March is not the 1st but is a Friday, and 9
    // March is neither. Seconds play no part, so 8:30:17 matches.
    CheckMatches(false, {
                            {"30 8 1 * 5", At(2024, 3, 1, 8, 30, 17), true},  // the 1st (a Friday)
                            {"30 8 1 * 5", At(2024, 3, 8, 8, 30, 0), true},   // a Friday
                            {"30 8 1 * 5", At(2024, 3, 9, 8, 30, 0), false},
                            {"30 8 1 * 5", At(2024, 3, 8, 8, 31, 0), false},
                            {"* * * * *", At(2150, 6, 6, 6, 6, 6), true},
                        });
}

TEST(CronTest, ShortPatternKeepsTheExtendedFields) {
    TCron cron;
    cron.SetExtended(true);
    cron.SetPattern("0 0 * * * 2024 * 30");
    // Switching the mode clears nothing. The next pattern fills the first five fields, and 2024
    // and 30 remain from the one before.
    cron.SetExtended(false);
    cron.SetPattern("5 1 * * *");
    EXPECT_EQ(cron.FieldToText(cfMinutes), "5");
    EXPECT_EQ(cron.FieldToText(cfYears), "2024");
    EXPECT_EQ(cron.FieldToText(cfSeconds), "30");
    // The empty pattern is the exception: it clears the extended fields even in short mode.
    cron.SetPattern("");
    EXPECT_EQ(cron.FieldToText(cfYears), "_") << "an empty pattern empties every field";
}

TEST(CronTest, MissingFieldsTakeTheWholeRange) {
    TCron cron;
    cron.SetExtended(true);
    cron.SetPattern("@daily");
    // The shortcut expands to five fields, and the three that are left out become "*", not empty.
    const char* expected[] = {"0", "0", "*", "*", "*", "*", "*", "*"};
    for (int f = 0; f < TCron::FieldCount; ++f)
        EXPECT_EQ(cron.FieldToText(static_cast<TCronField>(f)), expected[f]) << "field " << f;
}

TEST(CronTest, IsEmptyWhenThePatternCanMatchNothing) {
    // One empty time, year or seconds field is enough to rule out a match, but the day fields do
    // so only when all of them are empty. Short mode leaves the extended fields out of this test,
    // so "* * _ * _" has no day source left, while "* * _ * 1" still has its weekday.
    struct Case {
        bool extended;
        const char* pattern;
        bool empty;
    } cases[] = {
        {true, "", true},
        {true, "_ * * * *", true},
        {true, "* * * * * * * _", true},
        {true, "* * _ * _ * _ *", true},
        {true, "* * * * * 2200", true},  // years beyond the range are dropped
        {true, "* * * * *", false},
        {true, "0 12 _ * mon * _ 0", false},  // weekday-only schedule
        {true, "* * _ * _ * 1-100", false},   // year days below 256 only
        {true, "* * _ * _ * 300", false},
        {true, "@hourly", false},
        {false, "* * * * *", false},
        {false, "* * _ * 1", false},
        {false, "* * _ * _", true},
        {false, "* _ * * *", true},
    };
    for (const Case& c : cases) {
        TCron cron;
        cron.SetExtended(c.extended);
        cron.SetPattern(c.pattern);
        EXPECT_EQ(cron.IsEmpty(), c.empty) << '"' << c.pattern << "\" extended " << c.extended;
    }
    // A new object without a pattern has nothing to match either.
    EXPECT_TRUE(TCron().IsEmpty());
}

TEST(CronTest, ValuesOutsideTheRangeAreNeverInTheSet) {
    TCron cron;
    // 0 and 7 share one entry for Sunday, so setting through one number and clearing through the
    // other must act on the same value.
    cron.SetValue(cfWeekdays, 7, true);
    EXPECT_TRUE(cron.HasValue(cfWeekdays, 0));
    EXPECT_TRUE(cron.HasValue(cfWeekdays, 7));
    cron.SetValue(cfWeekdays, 0, false);
    EXPECT_FALSE(cron.HasValue(cfWeekdays, 7));

    // The range is clipped to 1900 to 2155, which fills the field and makes it print as "*".
    cron.SetRange(cfYears, 1800, 3000, true);
    EXPECT_FALSE(cron.HasValue(cfYears, 1899));
    EXPECT_TRUE(cron.HasValue(cfYears, 1900));
    EXPECT_TRUE(cron.HasValue(cfYears, 2155));
    EXPECT_FALSE(cron.HasValue(cfYears, 2156));
    EXPECT_EQ(cron.FieldToText(cfYears), "*");

    // 300 - 256 = 44, the day that would appear if the number were cut down to eight bits.
    cron.SetValue(cfYeardays, 300, true);
    EXPECT_TRUE(cron.HasValue(cfYeardays, 300));
    EXPECT_FALSE(cron.HasValue(cfYeardays, 44)) << "300 must not alias a low year day";
    // 367 and 0 lie just outside 1 to 366 and are ignored, leaving 300 as the sole member.
    cron.SetValue(cfYeardays, 367, true);
    cron.SetValue(cfYeardays, 0, true);
    EXPECT_EQ(cron.FieldToText(cfYeardays), "300");

    // A range whose start lies above its end sets nothing, so the untouched minutes stay empty.
    cron.SetRange(cfMinutes, 10, 5, true);
    EXPECT_EQ(cron.FieldToText(cfMinutes), "_");
    cron.SetRange(cfMinutes, 0, 59, true);
    // Clearing works on ranges as well: taking 10 to 49 out of the full set leaves two separate
    // runs.
    cron.SetRange(cfMinutes, 10, 49, false);
    EXPECT_EQ(cron.FieldToText(cfMinutes), "0-9,50-59");
    EXPECT_FALSE(cron.HasValue(cfMinutes, -1));
    EXPECT_FALSE(cron.HasValue(cfMinutes, 60));
}

}  // namespace
}  // namespace mirro
