#pragma once
// The usage text of mirroc: five blocks, each printed by one EchoLine call.
// Lines end with CR LF; each block ends with an empty line.
#include <array>
#include <string>

namespace mirro {

std::array<std::string, 5> ReplicatorUsageBlocks();

}  // namespace mirro
