/*
 * Answers each query from a fresh copy of the program's parameters, so the scan position of the
 * shared command line is neither used nor moved.
 */
#include "host/SwitchValues.h"

#include "host/Switches.h"

namespace mirro {

namespace {

TCommandLine PrivateCopy() { return TCommandLine(ProgramCommandLine().Params()); }

}  // namespace

bool ProgramHasSwitch(const std::string& name) { return PrivateCopy().FindSwitch(name); }

std::optional<std::string> ProgramSwitchValue(const std::string& name, int flags) {
    std::string value;
    if (!PrivateCopy().GetSwitchValue(name, flags, value)) return std::nullopt;
    return value;
}

}  // namespace mirro
