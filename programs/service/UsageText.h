#pragma once
// The usage text of mirrod: blocks printed by one EchoLine call each. Lines
// end with CR LF; each block ends with an empty line.
#include <string>
#include <vector>

namespace mirro {

std::vector<std::string> ServiceUsageBlocks();

}  // namespace mirro
