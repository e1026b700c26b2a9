/*
 * Reads and writes little-endian package values on a stream. Reads and skips first compare the
 * wanted count with the bytes left, then touch the stream; the integer readers fill a small byte
 * array and decode it, independent of the machine's byte order.
 */
#include "engine/package/PackageIO.h"

#include "engine/package/PackageFormat.h"

namespace mirro {

int64_t PackageBytesLeft(TStream& s) {
    int64_t left = s.Size() - s.Position();
    // A negative value would turn into a huge unsigned number in RequirePackageBytes and let every
    // count pass.
    return left < 0 ? 0 : left;
}

void RequirePackageBytes(TStream& s, uint64_t count) {
    if (count > static_cast<uint64_t>(PackageBytesLeft(s))) RaiseBadPackage();
}

void ReadPackageBytes(TStream& s, void* buffer, size_t count) {
    if (count == 0) return;
    RequirePackageBytes(s, count);
    s.ReadBuffer(buffer, count);
}

std::string ReadPackageString(TStream& s, size_t count) {
    // Checked before the string is requested, so a corrupt length is refused first.
    RequirePackageBytes(s, count);
    return s.ReadString(count);
}

uint8_t ReadPackageU8(TStream& s) {
    uint8_t b = 0;
    ReadPackageBytes(s, &b, 1);
    return b;
}

uint16_t ReadPackageU16(TStream& s) {
    uint8_t b[2];
    ReadPackageBytes(s, b, 2);
    return GetLE16(b);
}

uint32_t ReadPackageU32(TStream& s) {
    uint8_t b[4];
    ReadPackageBytes(s, b, 4);
    return GetLE32(b);
}

int32_t ReadPackageI32(TStream& s) { return static_cast<int32_t>(ReadPackageU32(s)); }

int64_t ReadPackageI64(TStream& s) {
    uint8_t b[8];
    ReadPackageBytes(s, b, 8);
    return static_cast<int64_t>(GetLE64(b));
}

void SkipPackageBytes(TStream& s, uint64_t count) {
    // Having passed this, count is no larger than an int64_t value, so the cast below cannot
    // change it.
    RequirePackageBytes(s, count);
    s.Seek(static_cast<int64_t>(count), TSeekOrigin::Current);
}

void WritePackageU8(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

void WritePackageU16(TStream& s, uint16_t v) {
    uint8_t b[2];
    PutLE16(b, v);
    s.WriteBuffer(b, 2);
}

void WritePackageU32(TStream& s, uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    s.WriteBuffer(b, 4);
}

void WritePackageI32(TStream& s, int32_t v) { WritePackageU32(s, static_cast<uint32_t>(v)); }

void WritePackageI64(TStream& s, int64_t v) {
    uint8_t b[8];
    PutLE64(b, static_cast<uint64_t>(v));
    s.WriteBuffer(b, 8);
}

}  // namespace mirro
