// A whole data package written the way the builders write one and read the
// way every reader reads one, intact and spoilt in the ways that occur.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageCrc.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageIO.h"

namespace mirro {
namespace {

// Tallies what one pass over a package met. Null entries count as values too.
struct Counts {
    int relations = 0, records = 0, values = 0, acks = 0, resends = 0;
};

// Offsets of a few bytes in the sample package, for spoiling it.
struct Layout {
    int64_t stringValueLength = 0;  // uint32 length of the 'C' value
    int64_t intValueTag = 0;        // tag letter of the 'I' value
};

// Builds one package with a relation, a record, an Ack2 and a resend block, in that order. The
// stream starts out empty, so the positions stored in layout are also indexes into the returned
// string.
std::string SamplePackage(uint16_t version, Layout* layout = nullptr) {
    TMemoryStream s;
    int64_t start = s.Position();
    TPackageHeader h;
    WritePackageHeader(h, version);
    h.SchemaId = 1;
    h.TransferId = 42;
    h.Status = kPackageSource;
    h.SourceDBId = 1;
    h.TargetDBId = 2;
    h.GroupId = 1;
    h.Stamp = EncodeBcdStamp(EncodeDate(2004, 5, 28) + 0.5);
    // An empty header holds the first 64 bytes while the blocks are written. FinishPackage puts h
    // there at the end, which is why it needs the start position taken above.
    StorePackageHeader(s, TPackageHeader{});

    TRelationBlock rel;
    rel.RelationId = 3;
    rel.Name = "CUSTOMERS";
    rel.Fields = {{1, "ID"}, {2, "NAME"}, {3, "NOTE"}};
    WriteRelationBlock(s, rel);

    TRecordBlock rec;
    rec.RelationId = 3;
    rec.SeqId = 77;
    rec.ReplType = 'U';
    rec.Separator = '\x05';
    rec.Stamp = h.Stamp;
    // These flags tell the reader which lists follow: field data means a NEW and an OLD list, row
    // data one more for the current row. They must agree with the three lists written below, since
    // a list without its flag would be taken for the next block.
    rec.Flags = kRecordHasRowData | kRecordHasFieldData | kRecordUtf8;
    rec.OldKey = "1";
    rec.NewKey = "1";
    WriteRecordBlock(s, rec);
    // BeginValueList returns the place EndValueList needs for the count, so the two calls enclose
    // the values, and the last argument has to equal the number of values written between them.
    int64_t at = BeginValueList(s);  // NEW
    // A value opens with two bytes, its tag letter and its type, so the length of "Smith" lies two
    // bytes past the current position.
    if (layout) layout->stringValueLength = s.Position() + 2;
    WritePackageValue(s, 1, TVariant::FromString("Smith"), true);
    EndValueList(s, at, 1);
    at = BeginValueList(s);  // OLD
    WritePackageValue(s, 1, TVariant::FromString("Smyth"), true);
    EndValueList(s, at, 1);
    at = BeginValueList(s);  // current row
    if (layout) layout->intValueTag = s.Position();
    WritePackageValue(s, 3, TVariant::FromInt(1), true);
    WritePackageValue(s, 1, TVariant::FromString("Smith"), true);
    WritePackageValue(s, 16, TVariant::Null(), true);
    EndValueList(s, at, 3);

    WriteAck2Block(s, TAck2Block{40, 41, h.Stamp, h.Stamp, h.Stamp});
    WriteResendBlock(s, TResendBlock{39, 0, h.Stamp, TBcdStamp{}});
    FinishPackage(s, start, h);
    return s.DataString();
}

// What every reader does: header, magic, CRC, then every block to the end.
Counts ReadWholePackage(TStream& s) {
    Counts c;
    TPackageHeader h = ReadPackageHeader(s);
    CheckPackageMagic(h);
    // The CRC is compared before the first block is parsed, so damage in a checked version shows
    // up as a CRC error and not as whatever a block reader would trip over.
    CheckPackageCrc(h, s);
    // Peeking leaves the kind byte for the block reader to consume. A negative kind means the end
    // of the stream and is the regular way out of the loop.
    for (int kind = PeekBlockKind(s); kind >= 0; kind = PeekBlockKind(s)) {
        switch (kind) {
            case kBlockRelation:
                ReadRelationBlock(s);
                ++c.relations;
                break;
            case kBlockRecord: {
                TRecordBlock r = ReadRecordBlock(s);
                int lists = (r.HasFieldData() ? 2 : 0) + (r.HasRowData() ? 1 : 0);
                for (int l = 0; l < lists; ++l) {
                    uint16_t n = ReadValueListCount(s);
                    for (uint16_t i = 0; i < n; ++i, ++c.values) ReadPackageValue(s, r.Utf8());
                }
                ++c.records;
                break;
            }
            case kBlockAck2:
                ReadAck2Block(s);
                ++c.acks;
                break;
            case kBlockResend:
                ReadResendBlock(s);
                ++c.resends;
                break;
            default:
                RaiseBadPackage();
        }
    }
    return c;
}

// Rewrites the CRC as a forger (or a faulty writer) would, so the CRC check passes.
std::string WithFreshCrc(std::string bytes) {
    // The sum covers what follows the 64-byte header, while its four bytes sit at offset 37 inside
    // the header, so storing it does not change it. The string must have at least 64 bytes, or the
    // unsigned subtraction wraps around.
    uint32_t crc = Crc32(bytes.data() + 64, bytes.size() - 64);
    PutLE32(reinterpret_cast<uint8_t*>(&bytes[37]), crc);
    return bytes;
}

TEST(PackageReading, IntactPackagesReadCompletely) {
    for (uint16_t version : {uint16_t{0x0101}, uint16_t{0x00FF}}) {
        std::string bytes = SamplePackage(version);
        TMemoryStream s(bytes);
        Counts c = ReadWholePackage(s);
        EXPECT_EQ(c.relations, 1);
        EXPECT_EQ(c.records, 1);
        // One NEW value, one OLD value and three in the current row.
        EXPECT_EQ(c.values, 5);
        EXPECT_EQ(c.acks, 1);
        EXPECT_EQ(c.resends, 1);
        EXPECT_EQ(s.Position(), s.Size());
        EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(bytes.data() + 37)),
                  Crc32(bytes.data() + 64, bytes.size() - 64));
    }
}

TEST(PackageReading, SpoiltPackagesGiveTheirError) {
    Layout at;
    const std::string good = SamplePackage(0x0101, &at);
    const std::string old = SamplePackage(0x00FF, &at);  // same layout, no CRC check
    auto flipped = [](std::string b, size_t pos, int bit) {
        b[pos] = static_cast<char>(b[pos] ^ (1 << bit));
        return b;
    };
    // The fresh CRC gets the new length past the checksum, so the block readers have to notice it.
    // With 6 for the five bytes of "Smith", the string swallows the first byte of the OLD list and
    // the error arises from what is read after it.
    auto forgedLength = [&](const std::string& b, uint32_t length) {
        std::string f = b;
        PutLE32(reinterpret_cast<uint8_t*>(&f[at.stringValueLength]), length);
        return WithFreshCrc(f);
    };
    std::string unknownTag = good;
    unknownTag[at.intValueTag] = 'X';
    std::string unknownKind = good + "\x09";

    const char* kCrc = "Stream corrupted, bad CRC";
    const char* kMagic = "Bad offline package magic number";
    const char* kBad = "Bad package";
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // nullptr: reads without an error
    };
    // The order of the checks decides the message. Forty bytes with the right magic give "Bad
    // package", but the 13 bytes of the zip text already fail on the magic. A bare header passes
    // the magic and fails on the CRC. Offset 38 is the second byte of the stored CRC. In the
    // version without a CRC check, a flipped bit near the end goes unnoticed because it leaves the
    // block structure intact.
    const Case cases[] = {
        {"one flipped bit in the data", flipped(good, good.size() - 10, 3), kCrc},
        {"one flipped bit in the stored CRC", flipped(good, 38, 0), kCrc},
        {"flipped bit, version without CRC", flipped(old, old.size() - 10, 3), nullptr},
        {"truncated file", good.substr(0, good.size() - 5), kCrc},
        {"truncated file, version without CRC", old.substr(0, old.size() - 30), kBad},
        {"truncated inside the header", good.substr(0, 40), kBad},
        {"only the header", good.substr(0, 64), kCrc},
        {"bad magic", "MVPX" + good.substr(4), kMagic},
        {"wrapper flag 2", flipped(good, 6, 1), kMagic},
        {"not a package", std::string("PK\x03\x04 some zip"), kMagic},
        {"forged over-long length", forgedLength(good, 0x7FFFFFFF), kBad},
        {"forged length one too long", forgedLength(good, 6), kBad},
        {"forged length, version without CRC", forgedLength(old, 0xFFFFFFFF), kBad},
        {"unknown value tag", WithFreshCrc(unknownTag), kBad},
        {"unknown block kind", WithFreshCrc(unknownKind), kBad},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        try {
            ReadWholePackage(s);
            if (c.message) ADD_FAILURE() << c.what << ": no error";
        } catch (const EMirrovanError& e) {
            if (!c.message)
                ADD_FAILURE() << c.what << ": " << e.what();
            else
                EXPECT_STREQ(e.what(), c.message) << c.what;
            EXPECT_EQ(e.Code(), 1) << c.what;
        }
    }
}

}  // namespace
}  // namespace mirro
