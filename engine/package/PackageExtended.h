#pragma once
// The 80-bit IEEE 754 extended-precision number of 'F' package values: bytes
// 0-7 the 64-bit significand with its explicit integer bit, bytes 8-9 the
// sign (bit 15) and the biased exponent (bias 16383), little-endian. Done by
// hand, so it does not depend on the machine's long double.
//
// Its 64-bit significand holds every 64-bit integer exactly, and the nearest
// extended number of a decimal n * 10^-s (n a 64-bit integer, s 0..18) lies
// less than half a unit of 10^-s away, so such a decimal written with
// DecimalToExtended comes back exactly from ExtendedToDecimal with its scale.
#include <array>
#include <cstdint>

#include "base/Variant.h"

namespace mirro {

using TExtended = std::array<uint8_t, 10>;

TExtended DoubleToExtended(double value);     // exact
double ExtendedToDouble(const TExtended& x);  // nearest double (ties to even); overflow gives infinity
TExtended Int64ToExtended(int64_t value);     // exact
// Nearest extended number (ties to even); scale 0..18, else EConvertError.
TExtended DecimalToExtended(const TDecimal& value);
// The value rounded to scale decimals (half away from zero); EConvertError for
// infinity, NaN, a scale outside 0..18 or a result outside 64 bits.
TDecimal ExtendedToDecimal(const TExtended& x, int scale);

}  // namespace mirro
