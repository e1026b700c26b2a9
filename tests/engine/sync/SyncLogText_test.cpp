// The log lines of the synchronization run and the general number format of
// their rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sync/SyncLogText.h"

using namespace mirro;

namespace {

// Compares the number format and the action, table and total lines with exact expected strings.
// The second argument of FormatGeneralFloat counts significant digits, and rounding comes before
// the choice of form: 99.6 becomes 100, which needs three digits, and so prints as 1E2.
TEST(SyncLogText, GeneralFormatWithTwoDigits) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},
        {5, "5"},
        {12, "12"},
        {-42.4, "-42"},
        {3.14159, "3.1"},
        {0.5, "0.5"},
        {0.123, "0.12"},
        {99.6, "1E2"},
        {1234, "1.2E3"},
        {7058.8, "7.1E3"},
        {300000, "3E5"},
        {0.00001234, "0.000012"},
        {0.000001234, "1.2E-6"},
        {10.04, "10"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatGeneralFloat(value, 2), text) << value;
    // Four digits before the point leave two of the six for the fraction.
    EXPECT_EQ(FormatGeneralFloat(1234.5678, 6), "1234.57");
}

TEST(SyncLogText, Lines) {
    // The action prints as a hex digit, 11 as B; the slash stays even when the condition is empty.
    EXPECT_EQ(SyncActionLine(1, 2, 0, "T1", 11, "ID<3"), "GroupId: 1, DBId: 2, 0-\"T1\", act: B/ID<3");
    EXPECT_EQ(SyncActionLine(3, 14, 2, "Orders", 1, ""), "GroupId: 3, DBId: 14, 2-\"Orders\", act: 1/");

    TSyncCounters counters;
    counters.Walked = 6;
    counters.Deleted = 1;
    counters.Updated = 2;
    counters.Inserted = 3;
    // 6 rows in 59999 + 1 ms: 6 a minute.
    EXPECT_EQ(SyncTableLine(counters, 59999), "TBL: 6, D:1, U:2, I: 3, TIME: 59 sec, AVRG: 6 rec/min");
    // 6 rows in 1 ms: 360000 a minute.
    EXPECT_EQ(SyncTableLine(counters, 0), "TBL: 6, D:1, U:2, I: 3, TIME: 0 sec, AVRG: 3.6E5 rec/min");
    // Seconds are cut, not rounded, and no rows give a rate of 0.
    EXPECT_EQ(SyncTableLine(TSyncCounters{}, 1500), "TBL: 0, D:0, U:0, I: 0, TIME: 1 sec, AVRG: 0 rec/min");

    EXPECT_EQ(SyncTotalLine(12, 2, 3, 4), "TOTAL: 12, D:2, U:3, I: 4");
}

}  // namespace
