#include "host/Duration.h"

#include <cmath>

#include <gtest/gtest.h>

namespace mirro {
namespace {

TEST(DurationTest, ReadsTheFirstNumberBeforeEachLetter) {
    struct Case {
        const char* text;
        double seconds;
    } cases[] = {
        {"", 0},
        {"90", 90},
        {"30m", 30 * 60},
        {"1h30", 3600 + 30},
        {"2m30", 150},
        {"1h30m", 5400},
        {"1d12h", 36 * 3600},
        {"1d2h3m4s", 86400 + 2 * 3600 + 3 * 60 + 4},
        {"4s3m2h1d", 86400 + 2 * 3600 + 3 * 60 + 4},  // order of the parts does not matter
        {"10s5", 10},                                 // only the first "s" counts
        {"1h2h", 3600},                               // and the first "h"
        {"1.5h", 5 * 3600},                           // no fractions: the digits before "h" are 5
        {"H", 0},                                     // upper case is not read
        {"1H", 0},
        {"h", 0},             // a letter without digits counts 0
        {"-5m", 5 * 60},      // no signs
        {"5 m", 0},           // no blanks
        {"99999999999s", 0},  // beyond an int counts 0
        {"2147483647s", 2147483647.0},
        {"abc", 0},
    };
    for (const Case& c : cases) {
        double seconds = ParseDuration(c.text) * 86400;
        EXPECT_NEAR(seconds, c.seconds, 1e-6 * std::max(1.0, c.seconds)) << '"' << c.text << '"';
    }
}

TEST(DurationTest, IsInDays) {
    EXPECT_DOUBLE_EQ(ParseDuration("30m"), 30.0 / 1440);
    EXPECT_DOUBLE_EQ(ParseDuration("2d"), 2.0);
}

}  // namespace
}  // namespace mirro
