#pragma once
// The engine's clocks.
//   GetUTCNow   the system clock broken down in UTC, to the millisecond.
//   GetLocalNow the same in local time.
//   GetTickMs   a monotonic millisecond clock (64-bit, never wraps or jumps
//               with the wall clock); only differences of readings matter.
#include <cstdint>

#include "base/DateTime.h"

namespace mirro {

TDateTime GetUTCNow();
TDateTime GetLocalNow();
int64_t GetTickMs();

}  // namespace mirro
