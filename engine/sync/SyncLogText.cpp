/*
 * Builds the log lines of a synchronization run from ids and counters. The number formatter serves
 * the rate in the table line; the functions keep no state.
 */
#include "engine/sync/SyncLogText.h"

#include <cmath>
#include <cstdlib>

#include "base/Format.h"

namespace mirro {

std::string FormatGeneralFloat(double value, int digits) {
    if (digits < 1) digits = 1;
    // Zero and non-finite values leave early: zero would fall below the fixed notation limit, and
    // "inf" has no exponent part to split.
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : Format("{}", value);
    // Rounded digits and the decimal exponent of the first one.
    const std::string sci = fmt::format("{:.{}e}", std::fabs(value), digits - 1);
    const size_t e = sci.find('e');
    std::string mantissa;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.') mantissa += sci[i];
    // The exponent is taken after rounding: 99.6 with 2 digits becomes 1.0e+02, so exponent 2
    // selects scientific notation and gives "1E2".
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const std::string sign = value < 0 ? "-" : "";
    auto stripZeros = [](std::string text) {
        // Without a point the zeros are part of the number, so "10" stays.
        if (text.find('.') == std::string::npos) return text;
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text;
    };
    if (exponent < digits && std::fabs(value) >= 0.00001) {
        std::string text;
        if (exponent >= 0) {
            text = mantissa.substr(0, static_cast<size_t>(exponent) + 1);  // exponent < digits
            if (mantissa.size() > text.size()) text += "." + mantissa.substr(text.size());
        } else {
            // For 0.05 with 2 digits the mantissa is "50" and the exponent -2, giving "0.050",
            // then "0.05".
            text = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
        }
        return sign + stripZeros(text);
    }
    std::string text = mantissa.substr(0, 1);
    if (mantissa.size() > 1) text += "." + mantissa.substr(1);
    return sign + stripZeros(text) + "E" + std::to_string(exponent);
}

std::string SyncActionLine(int32_t groupId, int32_t dbId, int pass, const std::string& relationName, int32_t action,
                           const std::string& whereSrc) {
    return Format("GroupId: {}, DBId: {}, {}-\"{}\", act: {:X}/{}", groupId, dbId, pass, relationName, action,
                  whereSrc);
}

std::string SyncTableLine(const TSyncCounters& counters, int64_t msec) {
    // The added millisecond keeps the divisor above zero for a run of 0 ms.
    const double rate = counters.Walked / ((static_cast<double>(msec) + 1) / 1000 / 60);
    return Format("TBL: {}, D:{}, U:{}, I: {}, TIME: {} sec, AVRG: {} rec/min", counters.Walked, counters.Deleted,
                  counters.Updated, counters.Inserted, msec / 1000, FormatGeneralFloat(rate, 2));
}

std::string SyncTotalLine(int64_t walked, int64_t deleted, int64_t updated, int64_t inserted) {
    return Format("TOTAL: {}, D:{}, U:{}, I: {}", walked, deleted, updated, inserted);
}

}  // namespace mirro
