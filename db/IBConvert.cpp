/*
 * Moves day numbers between the two epochs by adding or subtracting a fixed offset, and rescales
 * integers by powers of ten without going through floating point. Times of day pass through as
 * ticks, unchanged.
 */
#include "db/IBConvert.h"

#include <limits>

#include "db/IBError.h"

namespace mirro {

TDateTime IscDateToDateTime(ISC_DATE date) { return DayTicksToDateTime(date - kIscDateOf18991230, 0); }

TDateTime IscTimeToDateTime(ISC_TIME time) { return DayTicksToDateTime(0, time); }

TDateTime IscTimestampToDateTime(const ISC_TIMESTAMP& ts) {
    return DayTicksToDateTime(ts.timestamp_date - kIscDateOf18991230, ts.timestamp_time);
}

ISC_DATE DateTimeToIscDate(TDateTime value) {
    // Day 2 after 1899-12-30 becomes 15020.
    return static_cast<ISC_DATE>(DateTimeToDayTicks(value).days + kIscDateOf18991230);
}

ISC_TIME DateTimeToIscTime(TDateTime value) { return static_cast<ISC_TIME>(DateTimeToDayTicks(value).ticks); }

ISC_TIMESTAMP DateTimeToIscTimestamp(TDateTime value) {
    TDayTicks dt = DateTimeToDayTicks(value);
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(dt.days + kIscDateOf18991230);
    ts.timestamp_time = static_cast<ISC_TIME>(dt.ticks);
    return ts;
}

TDecimal ScaledToDecimal(int64_t value, int sqlScale) {
    // 12345 with scale -2 becomes {12345, 2}, that is 123.45.
    if (sqlScale <= 0) return TDecimal{value, -sqlScale};
    // A positive scale (allowed by the server for computed values) multiplies.
    int64_t v = value;
    for (int i = 0; i < sqlScale; ++i) {
        // Tested before the multiplication, since signed overflow is undefined and could not be
        // detected afterwards.
        if (v > std::numeric_limits<int64_t>::max() / 10 || v < std::numeric_limits<int64_t>::min() / 10)
            throw EIBClientError("Numeric overflow");
        v *= 10;
    }
    return TDecimal{v, 0};
}

int64_t DecimalToScaled(const TDecimal& value, int sqlScale) {
    int target = -sqlScale;
    if (target < 0) target = 0;
    int64_t v = value.value;
    int scale = value.scale;
    while (scale < target) {
        if (v > std::numeric_limits<int64_t>::max() / 10 || v < std::numeric_limits<int64_t>::min() / 10)
            throw EIBClientError("Numeric overflow converting " + DecimalToString(value));
        v *= 10;
        ++scale;
    }
    if (scale > target) {
        int drop = scale - target;
        if (drop > 18) return 0;
        int64_t divisor = 1;
        for (int i = 0; i < drop; ++i) divisor *= 10;
        // The remainder has the sign of v, hence the two branches below. 1.25 to scale -1: 125
        // leaves rest 5 and v 12, 5 >= 10 - 5 holds, so v becomes 13; -1.25 gives -13 in the same
        // way.
        int64_t rest = v % divisor;
        v /= divisor;
        // half away from zero, decided on all dropped digits at once
        if (rest >= 0 ? rest >= divisor - rest : -rest >= divisor + rest) v += rest >= 0 ? 1 : -1;
    }
    return v;
}

}  // namespace mirro
