/*
 * Checks the conversion between a date-time number and the nine-byte BCD stamp of packages, in
 * both directions. The bytes hold the year in two, then month, day, hour, minute and second in one
 * each, and the milliseconds in the last two. Values from 0 up to but not including 1 are times
 * without a date and leave the date bytes zero. Encoding refuses values outside the calendar,
 * whereas decoding drops an invalid half and keeps the other.
 */
#include "engine/package/PackageStamp.h"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/Exception.h"

namespace mirro {
namespace {

std::string Hex(const TBcdStamp& s) {
    std::string out;
    for (uint8_t b : s) out += fmt::format("{:02X} ", b);
    // Removes the blank after the last byte, so the text compares equal to the tables.
    out.pop_back();
    return out;
}

TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    // The last time part counts tenths of a millisecond, so 123 ms is passed as 1230.
    return EncodeDateTime(TDateParts{y, mo, d}, TTimeParts{h, mi, s, ms * 10});
}

TDateTime TimeOf(int h, int mi, int s, int ms) { return EncodeTime(h, mi, s, ms * 10); }

TEST(PackageStamp, Bcd) {
    // Each decimal digit fills one half of the byte: 45 becomes 0x45, which is 69 as a plain
    // number.
    const std::pair<int, int> cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {45, 0x45}, {59, 0x59}, {99, 0x99}};
    for (auto [value, bcd] : cases) {
        EXPECT_EQ(ByteToBcd(static_cast<uint8_t>(value)), bcd) << value;
        EXPECT_EQ(BcdToByte(static_cast<uint8_t>(bcd)), value) << value;
    }
}

TEST(PackageStamp, EncodeAndDecodeTable) {
    struct Case {
        const char* what;
        TDateTime value;
        const char* bytes;
        TDateTime decoded;
    };
    // The decoded column differs from the value where encoding rounds: 123.6 ms is stored as 124,
    // and 999.7 ms on New Year's Eve carries through to 1 January. Before day 0 the time counts
    // away from zero, so six o'clock on day -1 is -1.25 and not -0.75.
    const Case cases[] = {
        {"date and time", At(2004, 5, 28, 13, 45, 7, 123), "20 04 05 28 13 45 07 01 23",
         At(2004, 5, 28, 13, 45, 7, 123)},
        {"time only", 0.5, "00 00 00 00 12 00 00 00 00", 0.5},
        {"time only 10:20:30.450", TimeOf(10, 20, 30, 450), "00 00 00 00 10 20 30 04 50", TimeOf(10, 20, 30, 450)},
        {"zero", 0.0, "00 00 00 00 00 00 00 00 00", 0.0},
        // everything outside [0, 1) keeps its date, also before 1900
        {"1.0 is a date", 1.0, "18 99 12 31 00 00 00 00 00", 1.0},
        {"1850", At(1850, 3, 15, 8, 30, 0, 5), "18 50 03 15 08 30 00 00 05", At(1850, 3, 15, 8, 30, 0, 5)},
        {"the day before day 0", At(1899, 12, 29, 6, 0, 0, 0), "18 99 12 29 06 00 00 00 00", -1.25},
        {"year 1", At(1, 1, 1, 0, 0, 0, 0), "00 01 01 01 00 00 00 00 00", At(1, 1, 1, 0, 0, 0, 0)},
        {"year 9999", At(9999, 12, 31, 23, 59, 59, 999), "99 99 12 31 23 59 59 09 99",
         At(9999, 12, 31, 23, 59, 59, 999)},
        // milliseconds are rounded, and the carry reaches the date
        {"rounds to the millisecond", At(2004, 5, 28, 13, 45, 7, 123) + 0.0006 / 86400.0, "20 04 05 28 13 45 07 01 24",
         At(2004, 5, 28, 13, 45, 7, 124)},
        {"rounds into the next day", At(2004, 12, 31, 23, 59, 59, 999) + 0.0007 / 86400.0, "20 05 01 01 00 00 00 00 00",
         At(2005, 1, 1, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        TBcdStamp s = EncodeBcdStamp(c.value);
        EXPECT_EQ(Hex(s), c.bytes) << c.what;
        EXPECT_EQ(DecodeBcdStamp(s), c.decoded) << c.what;
    }
}

TEST(PackageStamp, DecodeInvalidParts) {
    struct Case {
        const char* what;
        TBcdStamp stamp;
        TDateTime value;
    };
    // Date and time are judged separately, each as a whole. Month 13 loses the date but keeps
    // 12:00 as 0.5, while second 60 discards the valid hour 12 as well.
    const Case cases[] = {
        {"all zero", {}, 0.0},
        {"month 13: time only", {0x20, 0x04, 0x13, 0x01, 0x12, 0, 0, 0, 0}, 0.5},
        {"February 30: time only", {0x20, 0x04, 0x02, 0x30, 0x06, 0, 0, 0, 0}, 0.25},
        {"hour 24: date only", {0x20, 0x04, 0x05, 0x28, 0x24, 0, 0, 0, 0}, At(2004, 5, 28, 0, 0, 0, 0)},
        {"second 60: date only", {0x20, 0x04, 0x05, 0x28, 0x12, 0x00, 0x60, 0, 0}, At(2004, 5, 28, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeBcdStamp(c.stamp), c.value) << c.what;
}

TEST(PackageStamp, ValueOutsideTheCalendarRaises) {
    TBcdStamp s{};
    EXPECT_THROW(EncodeBcdStamp(std::numeric_limits<double>::quiet_NaN(), s), EConvertError);
    // Two days past the last day of year 9999 fall in year 10000, which four BCD digits cannot
    // hold.
    EXPECT_THROW(EncodeBcdStamp(At(9999, 12, 31, 0, 0, 0, 0) + 2, s), EConvertError);
}

}  // namespace
}  // namespace mirro
