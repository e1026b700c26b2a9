// The link of a data package in header bytes 41-63: written and read byte by
// byte, a header without it read as before, and any damaged header bit of a
// linked package refused.
#include "engine/package/PackageLink.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Streams.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageCrc.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"

namespace mirro {
namespace {

TPackageHeader Linked(int32_t previous) {
    TPackageHeader h;
    WritePackageHeader(h, kPackageVersion);
    h.SchemaId = 1;
    h.TransferId = 0x00010203;
    h.Status = kPackageSource;
    h.SourceDBId = 1;
    h.TargetDBId = 2;
    h.GroupId = 1;
    h.Crc = 0x11223344u;
    h.Link = TPackageLink{true, previous};
    return h;
}

// The header of bytes, checked as every reader checks it (no data part).
std::string CheckError(const TPackageHeaderBytes& bytes) {
    TMemoryStream s(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    TPackageHeader h = ReadPackageHeader(s);
    h.Version = 0x00FF;  // no data part to check
    try {
        CheckPackageCrc(h, s);
    } catch (const EMirrovanError& e) {
        return e.what();
    }
    return "";
}

TEST(PackageLink, WrittenAfterTheHeaderAndCheckingIt) {
    const TPackageHeaderBytes b = Linked(0x0A0B0C0D).ToBytes();
    EXPECT_EQ(b[41], 'L');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[42]), 4), std::string("\x0D\x0C\x0B\x0A", 4));
    const uint32_t check = Crc32(b.data(), 46);
    EXPECT_EQ(b[46], check & 0xFF);
    EXPECT_EQ(b[49], check >> 24);
    for (int i = 50; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;

    const TPackageHeader back = TPackageHeader::FromBytes(b);
    EXPECT_TRUE(back.Link.Linked);
    EXPECT_EQ(back.Link.PreviousTransferId, 0x0A0B0C0D);
    EXPECT_FALSE(back.LinkDamaged);
    EXPECT_EQ(back.ToBytes(), b);

    // The first package of a link names none.
    const TPackageHeader first = TPackageHeader::FromBytes(Linked(0).ToBytes());
    EXPECT_TRUE(first.Link.Linked);
    EXPECT_EQ(first.Link.PreviousTransferId, 0);
}

TEST(PackageLink, AHeaderWithoutItIsReadAsBefore) {
    TPackageHeader plain = Linked(5);
    plain.Link = TPackageLink{};
    const TPackageHeaderBytes b = plain.ToBytes();
    for (int i = 41; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
    const TPackageHeader back = TPackageHeader::FromBytes(b);
    EXPECT_FALSE(back.Link.Linked);
    EXPECT_FALSE(back.LinkDamaged);
    EXPECT_EQ(CheckError(b), "");
}

TEST(PackageLink, EveryFlippedBitOfALinkedHeaderIsRefused) {
    const TPackageHeaderBytes good = Linked(7).ToBytes();
    EXPECT_EQ(CheckError(good), "");
    for (int bit = 0; bit < 64 * 8; ++bit) {
        TPackageHeaderBytes b = good;
        b[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_TRUE(TPackageHeader::FromBytes(b).LinkDamaged) << "bit " << bit;
        EXPECT_EQ(CheckError(b), "Package header corrupted") << "bit " << bit;
    }
}

TEST(PackageLink, AnythingButZeroOrALinkInTheTailIsRefused) {
    TPackageHeader plain = Linked(5);
    plain.Link = TPackageLink{};
    for (int at : {41, 47, 63}) {
        TPackageHeaderBytes b = plain.ToBytes();
        b[static_cast<size_t>(at)] = 1;
        EXPECT_EQ(CheckError(b), "Package header corrupted") << at;
    }
}

}  // namespace
}  // namespace mirro
