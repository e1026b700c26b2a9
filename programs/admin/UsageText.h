#pragma once
// The usage text of mirroinst: four blocks (switches, commands, INI and
// switch values, further switches and the quoting advice), printed joined by
// one EchoLine call. Lines end with CR LF.
#include <array>
#include <string>

namespace mirro::inst {

std::array<std::string, 4> AdminUsageBlocks();

}  // namespace mirro::inst
