/*
 * Tests the 64-byte package header, its checks and the 29-byte wrapper header that an encoder puts
 * in front of a package. A single byte table is the reference: it is compared with what the writer
 * stores and fed to the reader, and parts of it serve as damaged input. Validation comes in
 * stages, first the seven bytes of magic, version and wrapper flag, then the full length, then the
 * CRC over the data behind the header. The error text depends on the stage: something that is no
 * package at all gets a different message from a package that is cut or corrupted.
 */
#include "engine/package/PackageHeader.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageCrc.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageWrapper.h"

namespace mirro {
namespace {

// Fields follow one another without padding, with integers little-endian. The CRC therefore starts
// at offset 37, and the 23 bytes from offset 41 to the end stay zero.
const uint8_t kHeaderBytes[64] = {'M',  'V',  'P',  'K',                                 // magic
                                  0x01, 0x01,                                            // version 1.1
                                  0x00,                                                  // plain package
                                  0x07, 0x00, 0x00, 0x00,                                // SCHEMAID 7
                                  0x04, 0x03, 0x02, 0x01,                                // TRANSFERID 0x01020304
                                  'S',                                                   // status
                                  0x0B, 0x00, 0x00, 0x00,                                // source DBID 11
                                  0xFE, 0xFF, 0xFF, 0xFF,                                // target DBID -2
                                  0x03, 0x00, 0x00, 0x00,                                // GROUPID 3
                                  0x20, 0x04, 0x05, 0x28, 0x13, 0x45, 0x07, 0x01, 0x23,  // 2004-05-28 13:45:07.123
                                  0xD4, 0xC3, 0xB2, 0xA1,                                // CRC
                                  0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,
                                  0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0};

// The length is given because the table contains zero bytes, where a conversion from a plain
// pointer would end.
std::string HeaderString() { return std::string(reinterpret_cast<const char*>(kHeaderBytes), 64); }

// The same header as the byte table, built through the struct. Keep both in step: the tests
// compare them in both directions.
TPackageHeader SampleHeader() {
    TPackageHeader h;
    WritePackageHeader(h, kPackageVersion);
    h.SchemaId = 7;
    h.TransferId = 0x01020304;
    h.Status = kPackageSource;
    h.SourceDBId = 11;
    h.TargetDBId = -2;
    h.GroupId = 3;
    // The last time part counts tenths of a millisecond: 1230 is 123 ms, stored as the BCD bytes
    // 01 23.
    h.Stamp = EncodeBcdStamp(EncodeDateTime(TDateParts{2004, 5, 28}, TTimeParts{13, 45, 7, 1230}));
    h.Crc = 0xA1B2C3D4u;
    return h;
}

// Like a plain throw check, but it also pins the message and the code 1, since the message is what
// tells the failure stages apart.
void ExpectError(const std::function<void()>& f, const char* message, const char* what) {
    try {
        f();
        ADD_FAILURE() << what << ": no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), message) << what;
        EXPECT_EQ(e.Code(), 1) << what;
    }
}

TEST(PackageHeader, WrittenAndReadByteExact) {
    TMemoryStream s;
    StorePackageHeader(s, SampleHeader());
    EXPECT_EQ(s.DataString(), HeaderString());

    // The extra text shows that exactly 64 bytes are consumed and the position is left at the
    // start of the data.
    TMemoryStream in(HeaderString() + "rest");
    TPackageHeader h = ReadPackageHeader(in);
    EXPECT_EQ(in.Position(), 64);
    EXPECT_EQ(std::string(h.Magic.data(), 4), "MVPK");
    EXPECT_EQ(h.Version, 0x0101);
    EXPECT_EQ(h.Wrapper, 0);
    EXPECT_EQ(h.SchemaId, 7);
    EXPECT_EQ(h.TransferId, 0x01020304);
    EXPECT_EQ(h.Status, 'S');
    EXPECT_EQ(h.SourceDBId, 11);
    EXPECT_EQ(h.TargetDBId, -2);
    EXPECT_EQ(h.GroupId, 3);
    EXPECT_EQ(h.Stamp, SampleHeader().Stamp);
    EXPECT_EQ(h.Crc, 0xA1B2C3D4u);
    // Compares all bytes at once and so also covers the zero tail, which has no check of its own
    // above.
    EXPECT_EQ(h.ToBytes(), SampleHeader().ToBytes());
}

// Valid means the exact magic and a wrapper flag of 0 or 1. The version is among the seven bytes
// but does not decide: the wrapper case passes with version 0.
TEST(PackageHeader, MagicCheckLooksAtSevenBytes) {
    struct Case {
        const char* what;
        std::string first7;
        bool valid;
    };
    // The explicit length 7 keeps the zero bytes that the literals contain or end with.
    const Case cases[] = {
        {"plain", std::string("MVPK\x01\x01\x00", 7), true},
        {"wrapper", std::string("MVPK\x00\x00\x01", 7), true},
        {"wrapper flag 2", std::string("MVPK\x01\x01\x02", 7), false},
        {"wrong magic", std::string("MVPX\x01\x01\x00", 7), false},
        {"lower case", std::string("mvpk\x01\x01\x00", 7), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckPackageHeader(reinterpret_cast<const uint8_t*>(c.first7.data())), c.valid) << c.what;
        // the rest of the header does not matter
        std::string full = c.first7 + std::string(57, '\xEE');
        TMemoryStream s(full);
        // Reading a full-length header succeeds even with a wrong magic; rejecting it is left to
        // CheckPackageMagic, so a caller has to make that call as well.
        TPackageHeader h = ReadPackageHeader(s);
        EXPECT_EQ(CheckPackageHeader(h), c.valid) << c.what;
        if (c.valid)
            EXPECT_NO_THROW(CheckPackageMagic(h)) << c.what;
        else
            ExpectError([&] { CheckPackageMagic(h); }, "Bad offline package magic number", c.what);
    }
}

// Seven bytes are the dividing line. "MVP" is too short to be recognized and gets the magic error,
// while seven correct bytes identify a package, so the missing rest is "Bad package". After a
// failure the position must be back at 0, so that the caller can try the input as something else.
TEST(PackageHeader, ShortHeaders) {
    // not a package at all: the magic error; a cut package: "Bad package"
    const std::pair<std::string, const char*> cases[] = {
        {"", "Bad offline package magic number"},
        {"hello", "Bad offline package magic number"},
        {HeaderString().substr(0, 3), "Bad offline package magic number"},
        {HeaderString().substr(0, 7), "Bad package"},
        {HeaderString().substr(0, 63), "Bad package"},
    };
    for (const auto& [bytes, message] : cases) {
        TMemoryStream s(bytes);
        ExpectError([&] { ReadPackageHeader(s); }, message, ("length " + std::to_string(bytes.size())).c_str());
        EXPECT_EQ(s.Position(), 0);
    }
}

// The stream holds only the data part, whose CRC is 0x2DFD2D88. From version 0x0100 on the stored
// value must match, so a CRC of 0 is an error there and does not mean "none". Below that it is
// ignored: 0x12345678 passes for version 0. The check must leave the position at the start of the
// data whether or not it throws.
TEST(PackageHeader, CrcCheckByVersion) {
    std::string data = "123456789";
    struct Case {
        uint16_t version;
        uint32_t crc;
        bool fails;
    };
    const Case cases[] = {
        {0x0101, 0x2DFD2D88u, false}, {0x0101, 0x2DFD2D89u, true},
        {0x0100, 0u, true},           {0x0200, 0u, true},  // later versions have a CRC too
        {0x00FF, 0u, false},                               // before 1.0: no CRC
        {0x0000, 0x12345678u, false},
    };
    for (const Case& c : cases) {
        TPackageHeader h;
        WritePackageHeader(h, c.version);
        h.Crc = c.crc;
        TMemoryStream s(data);
        std::string what = "version " + std::to_string(c.version);
        if (c.fails)
            ExpectError([&] { CheckPackageCrc(h, s); }, "Stream corrupted, bad CRC", what.c_str());
        else
            EXPECT_NO_THROW(CheckPackageCrc(h, s)) << what;
        EXPECT_EQ(s.Position(), 0);
    }
}

// Shows the order a writer has to keep: remember the start, store a placeholder header, write the
// data, then call FinishPackage. The placeholder must have the full 64 bytes, because the final
// header is written over it and the data already stands behind it. Afterwards the position is at
// the end again, ready for more output.
TEST(PackageHeader, FinishPackageFillsTheCrcAtItsStart) {
    TMemoryStream s;
    s.WriteString("before");  // a package need not start at 0
    int64_t start = s.Position();
    TPackageHeader h = SampleHeader();
    h.Crc = 0;
    StorePackageHeader(s, TPackageHeader{});  // placeholder
    s.WriteString("123456789");
    FinishPackage(s, start, h);
    // The CRC is also set in the caller's header, not just in the stream.
    EXPECT_EQ(h.Crc, 0x2DFD2D88u);
    EXPECT_EQ(s.Position(), s.Size());
    std::string expected = HeaderString();
    // 0x2DFD2D88 with its lowest byte first, patched in at offset 37 of the reference bytes.
    const char crc[4] = {'\x88', '\x2D', '\xFD', '\x2D'};
    std::memcpy(&expected[37], crc, 4);
    EXPECT_EQ(s.DataString(), "before" + expected + "123456789");

    // an empty data part has the CRC 0
    TMemoryStream e;
    // The sample carries the CRC 0xA1B2C3D4, so the 0 expected below proves that the old value was
    // replaced and not merely left unset.
    TPackageHeader h2 = SampleHeader();
    StorePackageHeader(e, h2);
    FinishPackage(e, 0, h2);
    EXPECT_EQ(h2.Crc, 0u);
}

TEST(PackageHeader, EncoderWrapperByteExact) {
    // Seven bytes as in a package header but with flag 1, then name and parameters as a length
    // byte plus ten zero-padded bytes each: 7 + 11 + 11 = 29. The length byte is a separate
    // literal, since "\x0A0123456789" would be read as one long hex escape.
    const std::string bytes = std::string("MVPK\x01\x01\x01", 7) +
                              std::string(
                                  "\x03"
                                  "zip\0\0\0\0\0\0\0",
                                  11) +
                              std::string(
                                  "\x0A"
                                  "0123456789",
                                  11);
    TEncoderWrapperHeader w;
    w.Version = 0x0101;
    w.EncoderName = "zip";
    w.EncoderParams = "0123456789abc";  // cut to 10
    TMemoryStream s;
    WriteEncoderWrapperHeader(s, w);
    EXPECT_EQ(s.DataString(), bytes);

    TMemoryStream in(bytes + "payload");
    // Only looks: the position stays at 0, so the header can be read next. That read stops at 29,
    // the first byte of the payload.
    EXPECT_TRUE(IsEncoderWrapper(in));
    EXPECT_EQ(in.Position(), 0);
    TEncoderWrapperHeader r = ReadEncoderWrapperHeader(in);
    EXPECT_EQ(r.Version, 0x0101);
    EXPECT_EQ(r.EncoderName, "zip");
    EXPECT_EQ(r.EncoderParams, "0123456789");
    EXPECT_EQ(in.Position(), 29);
}

// IsEncoderWrapper judges by the first seven bytes alone, so a cut header and one with a bad name
// length still answer true; ReadEncoderWrapperHeader finds those errors. A plain package has a
// valid magic and only the wrong flag, hence "Bad package" and not the magic error.
TEST(PackageHeader, EncoderWrapperErrors) {
    const std::string good = std::string("MVPK\x01\x01\x01", 7) + std::string(22, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        bool wrapper;
        const char* message;
    };
    std::string longName = good;
    // Offset 7 is the length byte of the name, and 11 exceeds the ten bytes reserved for it.
    longName[7] = 11;
    const Case cases[] = {
        {"plain package", HeaderString(), false, "Bad package"},
        {"flag 2", std::string("MVPK\x01\x01\x02", 7) + std::string(22, '\0'), false,
         "Bad offline package magic number"},
        {"no magic", std::string(29, 'x'), false, "Bad offline package magic number"},
        {"cut", good.substr(0, 20), true, "Bad package"},
        {"name longer than 10", longName, true, "Bad package"},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        EXPECT_EQ(IsEncoderWrapper(s), c.wrapper) << c.what;
        ExpectError([&] { ReadEncoderWrapperHeader(s); }, c.message, c.what);
    }
}

}  // namespace
}  // namespace mirro
