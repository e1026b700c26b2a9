#pragma once
// Little-endian integers in byte buffers and bounded reads from a package
// stream. Every Read* here raises "Bad package" (EMirrovanError code 1) when
// fewer bytes remain in the stream than it needs, and then has consumed
// nothing; the Write* functions raise the stream's own write errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Streams.h"

namespace mirro {

inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline uint64_t GetLE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Bytes from the stream's position to its end (0 when the position is past it).
int64_t PackageBytesLeft(TStream& s);

// Raises "Bad package" unless at least count bytes remain.
void RequirePackageBytes(TStream& s, uint64_t count);

void ReadPackageBytes(TStream& s, void* buffer, size_t count);
std::string ReadPackageString(TStream& s, size_t count);
uint8_t ReadPackageU8(TStream& s);
uint16_t ReadPackageU16(TStream& s);
uint32_t ReadPackageU32(TStream& s);
int32_t ReadPackageI32(TStream& s);
int64_t ReadPackageI64(TStream& s);
// Moves the position count bytes on (bounded like a read).
void SkipPackageBytes(TStream& s, uint64_t count);

void WritePackageU8(TStream& s, uint8_t v);
void WritePackageU16(TStream& s, uint16_t v);
void WritePackageU32(TStream& s, uint32_t v);
void WritePackageI32(TStream& s, int32_t v);
void WritePackageI64(TStream& s, int64_t v);

}  // namespace mirro
