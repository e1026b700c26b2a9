#pragma once
// Durations as the INI file and the command line write them: whole numbers of
// days, hours, minutes and seconds, each followed by its letter "d", "h", "m"
// or "s" (lower case), in any combination; a number at the end without a
// letter counts as seconds. Only the first occurrence of each letter counts,
// with the run of digits directly before it (none, or too many for an int,
// count 0). Nothing else is read: "1d12h" is one and a half days, "90" is 90
// seconds, "2m30" is 150 seconds, "10s5" is 10 seconds, "1h30" is one hour and
// 30 seconds, "1.5h" is 5 hours (no fractions, signs or blanks), "" and "H"
// are 0. Never raises.
#include <string>

#include "base/DateTime.h"

namespace mirro {

// The duration in days (hours, minutes and seconds as fractions of a day).
TDateTime ParseDuration(const std::string& text);

}  // namespace mirro
