#pragma once
// CRC-32 of offline packages: the reflected CRC-32 table (0xEDB88320), but the
// register starts at 0 and the result is not inverted, so zero bytes give 0
// and "123456789" gives 0x2DFD2D88.
#include <cstddef>
#include <cstdint>

#include "base/Streams.h"

namespace mirro {

// Sets crc to the CRC-32 of the buffer (length 0 gives 0).
void UpdateCrc32(const void* buffer, size_t length, uint32_t& crc);
uint32_t Crc32(const void* buffer, size_t length);

// CRC-32 of the bytes from the stream's position (plus the 64 header bytes
// when skipHeader) to its end, read in one buffer; the position is unchanged.
// Fewer bytes than the skipped header give 0.
uint32_t PackageCrc(TStream& stream, bool skipHeader);

}  // namespace mirro
