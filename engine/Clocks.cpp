/*
 * Reads the system's real-time and monotonic clocks and turns them into a calendar date-time or a
 * millisecond count.
 */
#include "engine/Clocks.h"

#include <ctime>

namespace mirro {

namespace {

TDateTime Broken(bool local) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm tm {};
    if (local)
        localtime_r(&secs, &tm);
    else
        gmtime_r(&secs, &tm);
    TDateParts d{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    // A leap second reads as 59. The fraction counts 1/10000 s: 123456789 ns give 123 ms, hence
    // 1230.
    TTimeParts t{tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000) * 10};
    return EncodeDateTime(d, t);
}

}  // namespace

TDateTime GetUTCNow() { return Broken(false); }
TDateTime GetLocalNow() { return Broken(true); }

int64_t GetTickMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace mirro
