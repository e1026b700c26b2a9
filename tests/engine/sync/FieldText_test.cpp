// The date and time texts of SQL literals: forms Firebird reads back as the
// same DATE, TIME or TIMESTAMP, to the ten-thousandth of a second.
#include "engine/sync/FieldText.h"

#include <gtest/gtest.h>

namespace mirro {
namespace {

TEST(FieldText, DateAndTimeTextsKeepTheValue) {
    struct Case {
        TDateTime value;
        std::string date, time, timestamp;
    } cases[] = {
        {EncodeDate(2024, 2, 29), "2024-02-29", "00:00:00.0000", "2024-02-29 00:00:00.0000"},
        {EncodeDateTime({2004, 5, 28}, {13, 45, 10, 1234}), "2004-05-28", "13:45:10.1234", "2004-05-28 13:45:10.1234"},
        {EncodeDateTime({2026, 12, 31}, {23, 59, 59, 9999}), "2026-12-31", "23:59:59.9999", "2026-12-31 23:59:59.9999"},
        {EncodeDateTime({1850, 6, 15}, {18, 30, 0, 1}), "1850-06-15", "18:30:00.0001", "1850-06-15 18:30:00.0001"},
        {EncodeDateTime({1, 1, 1}, {0, 0, 0, 5000}), "0001-01-01", "00:00:00.5000", "0001-01-01 00:00:00.5000"},
        {EncodeTime(9, 5, 4, 30), "1899-12-30", "09:05:04.0030", "1899-12-30 09:05:04.0030"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLDateText(c.value), c.date) << c.timestamp;
        EXPECT_EQ(SQLTimeText(c.value), c.time) << c.timestamp;
        EXPECT_EQ(SQLTimestampText(c.value), c.timestamp) << c.timestamp;
    }
}

}  // namespace
}  // namespace mirro
