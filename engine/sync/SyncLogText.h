#pragma once
// The log lines of a synchronization run (ReplLog, channel 0).
//   SyncActionLine  GroupId: <group>, DBId: <target>, <pass>-"<relation>", act: <action in hex>/<source condition>
//   SyncTableLine   TBL: <walked>, D:<deleted>, U:<updated>, I: <inserted>, TIME: <sec> sec, AVRG: <rate> rec/min
//                   sec = msec div 1000; rate = walked rows per minute of
//                   msec + 1 milliseconds, in FormatGeneralFloat with 2 digits
//   SyncTotalLine   TOTAL: <walked>, D:<deleted>, U:<updated>, I: <inserted>
#include <cstdint>
#include <string>

#include "engine/sync/ReplSyncTypes.h"

namespace mirro {

// The general number format of the classic runtime: value rounded to
// `digits` significant digits; fixed notation when the rounded value has at
// most `digits` digits before the point and is not below 0.00001, else
// scientific ("7.1E3", "1.5E-7"); no trailing zeros ("0.5", "12", "0").
std::string FormatGeneralFloat(double value, int digits);

std::string SyncActionLine(int32_t groupId, int32_t dbId, int pass, const std::string& relationName, int32_t action,
                           const std::string& whereSrc);
std::string SyncTableLine(const TSyncCounters& counters, int64_t msec);
std::string SyncTotalLine(int64_t walked, int64_t deleted, int64_t updated, int64_t inserted);

}  // namespace mirro
