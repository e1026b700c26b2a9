/*
 * Converts between TDateTime and the 9-byte BCD stamp. Encoding rounds to milliseconds first and
 * carries a midnight into the day before it settles the date bytes. Decoding judges date and time
 * apart, so an invalid half becomes zero while the other half is kept.
 */
#include "engine/package/PackageStamp.h"

namespace mirro {

namespace {

constexpr uint32_t kTicksPerMs = 10;  // ticks are 1/10000 s
constexpr uint32_t kMsPerDay = 86400000;

}  // namespace

// Gives two decimal digits only for 0-99: 59 becomes 5 * 16 + 9 = 0x59, but 100 would become 0xA0.
uint8_t ByteToBcd(uint8_t value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

// Nibbles above 9 are not refused: 0x1F gives 10 + 15 = 25. DecodeBcdStamp therefore checks the
// ranges of the results.
uint8_t BcdToByte(uint8_t bcd) { return static_cast<uint8_t>((bcd / 16) * 10 + bcd % 16); }

void EncodeBcdStamp(TDateTime value, TBcdStamp& stamp) {
    TDayTicks dt = DateTimeToDayTicks(value);
    // Adding half a millisecond rounds halves up: 14 ticks give 1 ms, 15 give 2.
    uint32_t ms = (dt.ticks + kTicksPerMs / 2) / kTicksPerMs;
    int32_t days = dt.days;
    if (ms >= kMsPerDay) {  // rounds up to midnight
        ms -= kMsPerDay;
        ++days;
    }
    // A value just below 1 that rounded up to midnight has day 1 by now, so it keeps a date.
    bool timeOnly = value >= 0 && value < 1 && days == 0;
    TDateParts d;
    if (!timeOnly) d = DecodeDateDays(days);
    int hour = static_cast<int>(ms / 3600000);
    int minute = static_cast<int>(ms / 60000 % 60);
    int second = static_cast<int>(ms / 1000 % 60);
    int milli = static_cast<int>(ms % 1000);
    stamp[0] = ByteToBcd(static_cast<uint8_t>(d.year / 100));
    stamp[1] = ByteToBcd(static_cast<uint8_t>(d.year % 100));
    stamp[2] = ByteToBcd(static_cast<uint8_t>(d.month));
    stamp[3] = ByteToBcd(static_cast<uint8_t>(d.day));
    stamp[4] = ByteToBcd(static_cast<uint8_t>(hour));
    stamp[5] = ByteToBcd(static_cast<uint8_t>(minute));
    stamp[6] = ByteToBcd(static_cast<uint8_t>(second));
    stamp[7] = ByteToBcd(static_cast<uint8_t>(milli / 100));
    stamp[8] = ByteToBcd(static_cast<uint8_t>(milli % 100));
}

TBcdStamp EncodeBcdStamp(TDateTime value) {
    TBcdStamp stamp{};
    EncodeBcdStamp(value, stamp);
    return stamp;
}

TDateTime DecodeBcdStamp(const TBcdStamp& s) {
    int year = BcdToByte(s[0]) * 100 + BcdToByte(s[1]);
    int month = BcdToByte(s[2]);
    int day = BcdToByte(s[3]);
    int32_t days = IsValidDate(year, month, day) ? EncodeDateDays(year, month, day) : 0;
    int hour = BcdToByte(s[4]);
    int minute = BcdToByte(s[5]);
    int second = BcdToByte(s[6]);
    int milli = BcdToByte(s[7]) * 100 + BcdToByte(s[8]);
    uint32_t ticks = 0;
    if (hour < 24 && minute < 60 && second < 60 && milli < 1000)
        ticks = ((static_cast<uint32_t>(hour) * 60 + minute) * 60 + second) * 10000u + milli * kTicksPerMs;
    return DayTicksToDateTime(days, ticks);
}

}  // namespace mirro
