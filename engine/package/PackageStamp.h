#pragma once
// The 9-byte package stamp: packed BCD, two decimal digits a byte (high nibble
// the tens): century, year in the century, month, day, hour, minute, second,
// milliseconds div 100, milliseconds mod 100. It carries no zone.
//
// A value from 0 up to (not including) 1 is time-only: its date bytes 0-3 are
// zero. Every other value keeps its date, also before 1900 (negative values
// included). Milliseconds are rounded to the nearest one.
#include <array>
#include <cstdint>

#include "base/DateTime.h"

namespace mirro {

using TBcdStamp = std::array<uint8_t, 9>;

// (value div 10) * 16 + value mod 10, and back ((bcd div 16) * 10 + bcd mod 16).
uint8_t ByteToBcd(uint8_t value);
uint8_t BcdToByte(uint8_t bcd);

// Raises EConvertError for a value outside the years 1-9999 or not finite.
void EncodeBcdStamp(TDateTime value, TBcdStamp& stamp);
TBcdStamp EncodeBcdStamp(TDateTime value);

// The date of bytes 0-3 (0 when it is no valid date, all zero included) plus
// the time of bytes 4-8 (nothing when it is no valid time).
TDateTime DecodeBcdStamp(const TBcdStamp& stamp);

}  // namespace mirro
