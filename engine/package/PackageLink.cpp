/*
 * Stores and reads the optional link in the tail of the package header: a mark, the previous
 * transfer id and a CRC over the header up to that CRC.
 */
#include "engine/package/PackageLink.h"

#include <algorithm>
#include <cstring>

#include "engine/package/PackageCrc.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"

namespace mirro {

namespace {

constexpr int kPreviousOffset = kPackageLinkOffset + 1;
constexpr int kCheckOffset = kPreviousOffset + 4;
constexpr int kLinkEnd = kCheckOffset + 4;

}  // namespace

void PutPackageLink(uint8_t* header, const TPackageLink& link) {
    // The whole tail is cleared first, since GetPackageLink takes all zeros as no link and
    // requires zeros after the check value.
    std::memset(header + kPackageLinkOffset, 0, kPackageHeaderSize - kPackageLinkOffset);
    if (!link.Linked) return;
    header[kPackageLinkOffset] = kPackageLinkMark;
    PutLE32(header + kPreviousOffset, static_cast<uint32_t>(link.PreviousTransferId));
    // Written last because it covers the mark and the id as well as the fields before them.
    PutLE32(header + kCheckOffset, Crc32(header, kCheckOffset));
}

TPackageLinkState GetPackageLink(const uint8_t* header, TPackageLink& link) {
    // Resetting first means that None and Damaged both leave an unlinked value.
    link = TPackageLink{};
    const uint8_t* tail = header + kPackageLinkOffset;
    const uint8_t* end = header + kPackageHeaderSize;
    if (std::all_of(tail, end, [](uint8_t b) { return b == 0; })) return TPackageLinkState::None;
    if (tail[0] != kPackageLinkMark || GetLE32(header + kCheckOffset) != Crc32(header, kCheckOffset) ||
        !std::all_of(header + kLinkEnd, end, [](uint8_t b) { return b == 0; }))
        return TPackageLinkState::Damaged;
    link.Linked = true;
    link.PreviousTransferId = static_cast<int32_t>(GetLE32(header + kPreviousOffset));
    return TPackageLinkState::Linked;
}

}  // namespace mirro
