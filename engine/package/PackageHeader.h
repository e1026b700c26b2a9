#pragma once
// The 64-byte package header (TPackageHeader) and the checks every reader
// makes on it.
//
// offset size
//   0  4  magic "MVPK"
//   4  2  version, two BCD bytes major.minor (0x0101 = 1.1)
//   6  1  wrapper flag: 0 plain package, 1 encoder wrapper, larger invalid
//   7  4  SCHEMAID         11 4 TRANSFERID      15 1 status letter 'S'/'T'
//  16  4  source DBID      20 4 target DBID     24 4 GROUPID
//  28  9  stamp of the build                    37 4 CRC-32 of offset 64 to the end
//  41 23  zero, or the link of a data package with a check of the header
//         (PackageLink.h)
#include <array>
#include <cstdint>

#include "base/Streams.h"
#include "engine/package/PackageLink.h"
#include "engine/package/PackageStamp.h"

namespace mirro {

using TPackageHeaderBytes = std::array<uint8_t, 64>;

struct TPackageHeader {
    std::array<char, 4> Magic{};
    uint16_t Version = 0;
    uint8_t Wrapper = 0;
    int32_t SchemaId = 0;
    int32_t TransferId = 0;
    char Status = 0;
    int32_t SourceDBId = 0;
    int32_t TargetDBId = 0;
    int32_t GroupId = 0;
    TBcdStamp Stamp{};
    uint32_t Crc = 0;
    TPackageLink Link;         // bytes 41-63; not Linked: zero
    bool LinkDamaged = false;  // read: bytes 41-63 are neither zero nor a valid link

    TPackageHeaderBytes ToBytes() const;
    static TPackageHeader FromBytes(const TPackageHeaderBytes& bytes);
};

// Puts the magic and the version into a zeroed header.
void WritePackageHeader(TPackageHeader& header, uint16_t version);

// The header of a package of the link (schema, group, source, target) that
// this version writes: magic, version, the link's ids, the stamp and the
// status (kPackageSource for data, kPackageTarget for answers).
TPackageHeader NewPackageHeader(int32_t schemaId, int32_t groupId, int32_t sourceDBId, int32_t targetDBId,
                                TDateTime stamp, char status);

// True when bytes 0-3 are "MVPK" and byte 6 is 0 or 1; looks at the first 7
// bytes only.
bool CheckPackageHeader(const uint8_t* first7);
bool CheckPackageHeader(const TPackageHeader& header);

// EMirrovanError code 1 "Bad offline package magic number" when
// CheckPackageHeader fails.
void CheckPackageMagic(const TPackageHeader& header);

// A header whose bytes 41-63 are damaged (LinkDamaged) raises EMirrovanError
// code 1 "Package header corrupted". Then, for a version of 0x0100 or higher:
// compares the header's CRC with the CRC of the stream from its position (the
// first byte after the header) to its end, EMirrovanError code 1 "Stream
// corrupted, bad CRC" on a difference. Older versions carry no CRC and pass.
void CheckPackageCrc(const TPackageHeader& header, TStream& stream);

// Reads the 64 header bytes. A stream with fewer left raises "Bad offline
// package magic number" when what is there fails CheckPackageHeader, "Bad
// package" otherwise. No other check is made.
TPackageHeader ReadPackageHeader(TStream& stream);

// Writes the header's 64 bytes at the position.
void StorePackageHeader(TStream& stream, const TPackageHeader& header);

// Finishing a package built at start (where a placeholder header was
// written): sets header.Crc to the CRC of the bytes after the header, writes
// the header at start and moves to the end of the stream.
void FinishPackage(TStream& stream, int64_t start, TPackageHeader& header);

}  // namespace mirro
