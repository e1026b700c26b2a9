#pragma once
// The link of a data package: which data package of the same link (schema,
// group, source database, target database) the source made right before it,
// so that the target applies the packages of a link strictly in the order
// they were made and can tell when one is missing, however the TRANSFERIDs
// of the source database are spread over its targets.
//
// It lives in header bytes 41-49, which packages without it leave zero:
//   41  1  link mark 'L'
//   42  4  TRANSFERID of the previous data package of the link, int32;
//          0 when the package is the first of its link
//   46  4  header check: CRC-32 (PackageCrc.h) of header bytes 0-45, uint32
//   50 14  zero
// The header check covers the whole header before it (ids, TRANSFERID,
// stamp, the CRC of the data part), which the data part's CRC does not.
//
// Bytes 41-63 all zero: a package without a link (answers, and data packages
// of writers that do not know the link); it is read and applied as having no
// predecessor. Readers that do not know the link read a linked package as
// before, since they ignore bytes 41-63.
#include <cstdint>

namespace mirro {

inline constexpr uint8_t kPackageLinkMark = 'L';
inline constexpr int kPackageLinkOffset = 41;

enum class TPackageLinkState {
    None,     // bytes 41-63 are zero
    Linked,   // a valid link
    Damaged,  // anything else: an unknown mark, a wrong header check, bytes after it set
};

struct TPackageLink {
    bool Linked = false;
    int32_t PreviousTransferId = 0;  // 0: the first package of its link
};

// Writes the link into header bytes 41-63 of header (64 bytes whose bytes
// 0-40 are final); a link that is not Linked leaves them zero.
void PutPackageLink(uint8_t* header, const TPackageLink& link);

// Reads the link from header bytes 41-63 of header (64 bytes).
TPackageLinkState GetPackageLink(const uint8_t* header, TPackageLink& link);

}  // namespace mirro
