#pragma once
// The usage text of mirroscr: three blocks, lines joined by CR LF (the last
// line of a block without a line end; EchoLine ends it). The program prints
// block 1, an empty line, and blocks 2 and 3 joined by CR LF.
#include <array>
#include <string>

namespace mirro::scr {

std::array<std::string, 3> SnapshotUsageBlocks();

}  // namespace mirro::scr
