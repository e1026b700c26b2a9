/*
 * Computes the package checksum one byte at a time through a 256-entry table built at compile
 * time. PackageCrc turns the stream's position into a byte range and hands those bytes to Crc32: a
 * memory stream is read in place, while other streams go through a temporary copy.
 */
#include "engine/package/PackageCrc.h"

#include <array>
#include <string>

#include "engine/package/PackageFormat.h"

namespace mirro {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

void UpdateCrc32(const void* buffer, size_t length, uint32_t& crc) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = 0;
    for (size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    crc = c;
}

uint32_t Crc32(const void* buffer, size_t length) {
    uint32_t crc = 0;
    UpdateCrc32(buffer, length, crc);
    return crc;
}

uint32_t PackageCrc(TStream& stream, bool skipHeader) {
    int64_t pos = stream.Position();
    int64_t from = pos + (skipHeader ? kPackageHeaderSize : 0);
    int64_t size = stream.Size();
    // Leaving here also keeps size - from positive; a negative difference would become a huge
    // count in the cast.
    if (from >= size) return 0;
    size_t count = static_cast<size_t>(size - from);
    if (auto* mem = dynamic_cast<TMemoryStream*>(&stream)) return Crc32(mem->Memory() + from, count);
    std::string data(count, '\0');
    stream.SetPosition(from);
    try {
        stream.ReadBuffer(data.data(), count);
    } catch (...) {
        // A failed read must not leave the stream moved, so the position goes back before the
        // exception travels on.
        stream.SetPosition(pos);
        throw;
    }
    stream.SetPosition(pos);
    return Crc32(data.data(), count);
}

}  // namespace mirro
