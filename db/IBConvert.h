#pragma once
// Exact conversions between Firebird's stored date, time and numeric forms and
// the system's value types.
//   ISC_DATE: days since 1858-11-17 (1899-12-30 is day 15018)
//   ISC_TIME: 1/10000 s since midnight
//   scaled integers: value * 10^scale with scale <= 0 (NUMERIC/DECIMAL)
#include <cstdint>

#include <ibase.h>

#include "base/DateTime.h"
#include "base/Variant.h"

namespace mirro {

constexpr int32_t kIscDateOf18991230 = 15018;

TDateTime IscDateToDateTime(ISC_DATE date);
TDateTime IscTimeToDateTime(ISC_TIME time);
TDateTime IscTimestampToDateTime(const ISC_TIMESTAMP& ts);
ISC_DATE DateTimeToIscDate(TDateTime value);
ISC_TIME DateTimeToIscTime(TDateTime value);
ISC_TIMESTAMP DateTimeToIscTimestamp(TDateTime value);

// value with a Firebird scale (<= 0) as a TDecimal (scale = -sqlscale).
TDecimal ScaledToDecimal(int64_t value, int sqlScale);
// A decimal rescaled to a Firebird scale (rounding half away from zero when
// digits are dropped); EIBClientError on overflow.
int64_t DecimalToScaled(const TDecimal& value, int sqlScale);

}  // namespace mirro
