// Timestamps in the server's format: a Modified Julian Day number (days since
// 1858-11-17) and ten-thousandths of a second since midnight.
#include <ctime>

#include "udf/MirroUdf.h"
#include "udf/UdfMemory.h"

namespace {

// Day number of a broken-down date, the server's published date encoding.
ISC_DATE ib_util_nday(const struct tm& time) {
    int day = time.tm_mday;
    int month = time.tm_mon + 1;
    int year = time.tm_year + 1900;
    if (month > 2) {
        month -= 3;
    } else {
        month += 9;
        year -= 1;
    }
    int century = year / 100;
    int yearOfCentury = year - 100 * century;
    return static_cast<ISC_DATE>((146097 * century) / 4 + (1461 * yearOfCentury) / 4 + (153 * month + 2) / 5 + day -
                                 678882);
}

}  // namespace

extern "C" {

void ib_util_isc_encode_timestamp(const struct tm* time, ISC_TIMESTAMP* result) {
    result->timestamp_date = ib_util_nday(*time);
    result->timestamp_time = static_cast<ISC_TIME>(((time->tm_hour * 60 + time->tm_min) * 60 + time->tm_sec) * 10000);
}

ISC_TIMESTAMP* NowUTC(void) {
    std::time_t now = std::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    auto* result = static_cast<ISC_TIMESTAMP*>(mirro::udf::AllocResult(sizeof(ISC_TIMESTAMP)));
    if (result != nullptr) ib_util_isc_encode_timestamp(&utc, result);
    return result;
}

}  // extern "C"
