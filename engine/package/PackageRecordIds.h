#pragma once
// The SEQIDs of the records a data package ('S') carries, in package order:
// the header is read and checked (magic, CRC), then every block is walked.
// A damaged package raises as its readers do (PackageHeader.h,
// PackageBlocks.h).
#include <cstdint>
#include <vector>

#include "base/Streams.h"

namespace mirro {

std::vector<int32_t> PackageRecordSeqIds(TStream& package);

}  // namespace mirro
