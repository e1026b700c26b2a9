#pragma once
// Thread-safe reads of the program's own switches.
//
// FindSwitch and GetSwitchValue share one scan position and belong to the main
// thread. The readers here scan a private copy of the program's parameters
// (which never change after SetProgramArguments), so loggers and connection
// handlers may use them on any thread. Names and flags as in Switches.h.
#include <optional>
#include <string>

namespace mirro {

// Whether the switch is given (first occurrence, name matched as a prefix).
bool ProgramHasSwitch(const std::string& name);
// The value of the first occurrence, cased by flags; nullopt when absent.
std::optional<std::string> ProgramSwitchValue(const std::string& name, int flags);

}  // namespace mirro
