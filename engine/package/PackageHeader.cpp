/*
 * Converts the package header between its struct and its 64-byte layout, and checks it on reading.
 * A writer starts with NewPackageHeader, stores a placeholder, appends the blocks and calls
 * FinishPackage, which fills in the CRC and overwrites the placeholder. A reader calls
 * ReadPackageHeader, which leaves the stream just after the header, where CheckPackageCrc expects
 * it.
 */
#include "engine/package/PackageHeader.h"

#include <algorithm>
#include <cstring>

#include "engine/MirrovanError.h"
#include "engine/package/PackageCrc.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"

namespace mirro {

TPackageHeaderBytes TPackageHeader::ToBytes() const {
    TPackageHeaderBytes b{};
    std::memcpy(b.data(), Magic.data(), 4);
    PutLE16(&b[4], Version);
    b[6] = Wrapper;
    PutLE32(&b[7], static_cast<uint32_t>(SchemaId));
    PutLE32(&b[11], static_cast<uint32_t>(TransferId));
    b[15] = static_cast<uint8_t>(Status);
    PutLE32(&b[16], static_cast<uint32_t>(SourceDBId));
    PutLE32(&b[20], static_cast<uint32_t>(TargetDBId));
    PutLE32(&b[24], static_cast<uint32_t>(GroupId));
    std::copy(Stamp.begin(), Stamp.end(), b.begin() + 28);
    PutLE32(&b[37], Crc);
    // Has to come last: the link's check value is computed over the header bytes before it, the
    // CRC included.
    PutPackageLink(b.data(), Link);
    return b;
}

TPackageHeader TPackageHeader::FromBytes(const TPackageHeaderBytes& b) {
    TPackageHeader h;
    std::memcpy(h.Magic.data(), b.data(), 4);
    h.Version = GetLE16(&b[4]);
    h.Wrapper = b[6];
    h.SchemaId = static_cast<int32_t>(GetLE32(&b[7]));
    h.TransferId = static_cast<int32_t>(GetLE32(&b[11]));
    h.Status = static_cast<char>(b[15]);
    h.SourceDBId = static_cast<int32_t>(GetLE32(&b[16]));
    h.TargetDBId = static_cast<int32_t>(GetLE32(&b[20]));
    h.GroupId = static_cast<int32_t>(GetLE32(&b[24]));
    std::copy(b.begin() + 28, b.begin() + 37, h.Stamp.begin());
    h.Crc = GetLE32(&b[37]);
    // Damage is only recorded here; CheckPackageCrc is what raises the error.
    h.LinkDamaged = GetPackageLink(b.data(), h.Link) == TPackageLinkState::Damaged;
    return h;
}

void WritePackageHeader(TPackageHeader& header, uint16_t version) {
    std::memcpy(header.Magic.data(), kPackageMagic, 4);
    header.Version = version;
}

TPackageHeader NewPackageHeader(int32_t schemaId, int32_t groupId, int32_t sourceDBId, int32_t targetDBId,
                                TDateTime stamp, char status) {
    TPackageHeader header;
    WritePackageHeader(header, kPackageVersion);
    header.SchemaId = schemaId;
    header.SourceDBId = sourceDBId;
    header.TargetDBId = targetDBId;
    header.GroupId = groupId;
    header.Stamp = EncodeBcdStamp(stamp);
    header.Status = status;
    return header;
}

bool CheckPackageHeader(const uint8_t* first7) {
    return std::memcmp(first7, kPackageMagic, 4) == 0 && first7[6] <= kPackageWrapped;
}

bool CheckPackageHeader(const TPackageHeader& header) {
    TPackageHeaderBytes b = header.ToBytes();
    return CheckPackageHeader(b.data());
}

void CheckPackageMagic(const TPackageHeader& header) {
    if (!CheckPackageHeader(header)) RaiseMirrovanError(kMsgBadMagic, 1);
}

void CheckPackageCrc(const TPackageHeader& header, TStream& stream) {
    // The package CRC covers only the bytes after the header, so it cannot reveal this damage.
    // Testing it first also covers versions without a CRC.
    if (header.LinkDamaged) RaiseMirrovanError(kMsgBadHeader, 1);
    if (header.Version < kPackageCrcVersion) return;
    if (header.Crc != PackageCrc(stream, false)) RaiseMirrovanError(kMsgBadCrc, 1);
}

TPackageHeader ReadPackageHeader(TStream& stream) {
    TPackageHeaderBytes b{};
    int64_t left = PackageBytesLeft(stream);
    if (left < kPackageHeaderSize) {
        size_t n = static_cast<size_t>(left);
        stream.ReadBuffer(b.data(), n);
        // Puts the position back, so a short stream is left where it was before the error is
        // raised.
        stream.Seek(-static_cast<int64_t>(n), TSeekOrigin::Current);
        // b was zeroed, so missing bytes compare as 0. A stream holding only "MVPK" passes this
        // test and gets the "Bad package" error instead.
        if (!CheckPackageHeader(b.data())) RaiseMirrovanError(kMsgBadMagic, 1);
        RaiseBadPackage();
    }
    stream.ReadBuffer(b.data(), b.size());
    return TPackageHeader::FromBytes(b);
}

void StorePackageHeader(TStream& stream, const TPackageHeader& header) {
    TPackageHeaderBytes b = header.ToBytes();
    stream.WriteBuffer(b.data(), b.size());
}

void FinishPackage(TStream& stream, int64_t start, TPackageHeader& header) {
    stream.SetPosition(start);
    // PackageCrc restores the position to start, so the header below lands on the placeholder. The
    // CRC must be set before storing, and so must the other fields, the link included.
    header.Crc = PackageCrc(stream, true);
    StorePackageHeader(stream, header);
    stream.Seek(0, TSeekOrigin::End);
}

}  // namespace mirro
