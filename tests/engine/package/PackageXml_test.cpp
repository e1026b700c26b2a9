// The XML rendering of offline packages: exact documents of packages built
// with the codec, the text rules, header levels and the errors that end a
// conversion.
#include "engine/package/PackageXml.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageIO.h"
#include "tests/base/CommaLocale.h"
#include "tests/engine/package/PackageXmlTestUtil.h"

namespace mirro {
namespace {

using namespace test;

// Each call makes its own replicator, so nothing cached by one conversion can help a later one.
// Level 0 gives the package element without any XML header.
std::string Convert(const std::string& package, uint8_t level = 0) {
    TMirrovan replicator;
    TMemoryStream stream(package);
    return replicator.PackageToXml(stream, level);
}

// Both the exact text and the code count. An exception of another type is not caught here and
// fails the whole test.
void ExpectError(const std::string& package, const std::string& message, const std::string& what) {
    try {
        Convert(package);
        ADD_FAILURE() << what << ": no error";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(std::string(e.what()), message) << what;
        EXPECT_EQ(e.Code(), 1) << what;
    }
}

// The rendering of one value of a current-row list whose relation has one
// common field F.
std::string RowValueXml(const std::function<void(TStream&)>& writeValue) {
    PackageBuilder b('S');
    TStream& s = b.Stream();
    // Field type 3 marks a common field, as opposed to key (1) and foreign (2) fields. With no key
    // field and both keys left empty, the document has no values element for keys.
    WriteRelationBlock(s, {1, "T", {{3, "F"}}});
    TRecordBlock r;
    r.RelationId = 1;
    r.SeqId = 1;
    r.ReplType = 'I';
    r.Separator = '\x05';
    // Without kRecordHasFieldData no NEW and OLD lists are expected, so the current-row list
    // follows the record directly. kRecordUtf8 requires the callback to write its texts with utf8
    // set to true.
    r.Flags = kRecordHasRowData | kRecordUtf8;
    WriteRecordBlock(s, r);
    const int64_t pos = BeginValueList(s);
    writeValue(s);
    // The count is fixed at 1, so the callback must write exactly one value; an absent value
    // counts as one too.
    EndValueList(s, pos, 1);
    const std::string xml = Convert(b.Finish());
    const std::string open = "<values type=\"table\" state=\"new\">\r\n";
    const size_t from = xml.find(open);
    const size_t to = xml.find("</values>");
    // If the list has no opening and closing tag, the whole document is returned. A failed
    // comparison then shows it in full, and the absent value test relies on this to look for the
    // self-closed element.
    if (from == std::string::npos || to == std::string::npos) return xml;
    return xml.substr(from + open.size(), to - from - open.size());
}

std::string Raw(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Level 2 puts both the XML declaration and the document type before the body.
TEST(PackageXml, DataPackageDocument) {
    EXPECT_EQ(Convert(SampleSourcePackage(), 2), std::string(kXmlDeclaration) + kXmlDoctype + kSampleSourceBody);
}

TEST(PackageXml, AnswerPackageDocument) {
    EXPECT_EQ(Convert(SampleTargetPackage(), 1), std::string(kXmlDeclaration) + kSampleTargetBody);
}

TEST(PackageXml, HeaderLevels) {
    const std::string body = kSampleSourceBody;
    const std::string package = SampleSourcePackage();
    EXPECT_EQ(Convert(package, 0), body);
    EXPECT_EQ(Convert(package, 1), kXmlDeclaration + body);
    EXPECT_EQ(Convert(package, 2), kXmlDeclaration + std::string(kXmlDoctype) + body);
    // Levels above 2 act like 2, here with the largest value a uint8_t can hold, and below with 7.
    EXPECT_EQ(Convert(package, 255), kXmlDeclaration + std::string(kXmlDoctype) + body);
    EXPECT_EQ(TMirrovan::XmlHeader("doc", "doc.dtd", 7),
              std::string(kXmlDeclaration) + "<!DOCTYPE doc SYSTEM \"doc.dtd\">\r\n");
}

TEST(PackageXml, EmptyPackagesAreEmptyElements) {
    // With no blocks at all the package element closes itself instead of enclosing an empty body.
    EXPECT_EQ(Convert(PackageBuilder('S').Finish()),
              "<package version=\"1.1\" schemaid=\"1\" transferid=\"42\" status=\"source\" srcdbid=\"2\" "
              "tgtdbid=\"3\" groupid=\"4\" stamp=\"2004-05-28T13:45:07\"/>\r\n");
    // relation blocks alone render nothing; an acknowledge1 without items is
    // an empty element in its group
    PackageBuilder s('S');
    WriteCustomersRelation(s.Stream());
    // The log element belongs to records, so a relation block on its own must not open one.
    EXPECT_EQ(Convert(s.Finish()).find("<log"), std::string::npos);
    PackageBuilder t('T');
    WriteAck1Block(t.Stream(), {5, kXmlStampA, kXmlStampA, 0});
    EXPECT_NE(Convert(t.Finish())
                  .find("<acknowledges1>\r\n<acknowledge1 transferidack=\"5\" "
                        "stamprec=\"2004-05-28T13:45:07\" stampproc=\"2004-05-28T13:45:07\"/>\r\n"
                        "</acknowledges1>\r\n"),
              std::string::npos);
}

TEST(PackageXml, Elements) {
    // A pair with an empty name is dropped together with its value, while an empty value keeps its
    // attribute, so y stays and "skipped" goes. Empty content makes the element close itself.
    EXPECT_EQ(TMirrovan::XmlElement("a", {"x", "", "y"}, {"1", "skipped", ""}, false, ""), "<a x=\"1\" y=\"\"/>\r\n");
    EXPECT_EQ(TMirrovan::XmlElement("a", {}, {}, false, "t"), "<a>t</a>\r\n");
    // The flag set to true breaks the line after the opening tag, for content that consists of
    // elements. Plain text must stay on one line with its tags, or the break would become part of
    // the text.
    EXPECT_EQ(TMirrovan::XmlElement("a", {"x"}, {"1"}, true, "<b/>\r\n"), "<a x=\"1\">\r\n<b/>\r\n</a>\r\n");
    // Each byte is read as two hex digits, without a leading zero: 0x1299 gives "12.99" and 0x0101
    // gives "1.1", not "18.153" for the first.
    EXPECT_EQ(VersionText(0x0101), "1.1");
    EXPECT_EQ(VersionText(0x1299), "12.99");
    EXPECT_EQ(VersionText(0x0000), "0.0");
}

TEST(PackageXml, TextEscaping) {
    // A control picture is U+2400 plus the byte, so 0x1F becomes U+241F, or E2 90 9F. Line feed,
    // carriage return and tab are legal in XML and become character references instead. An invalid
    // UTF-8 sequence is not replaced as a whole: each of its bytes is converted by itself, so C0
    // AF becomes C3 80 and C2 AF.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a<b>c&d\"e'f", "a&lt;b&gt;c&amp;d&quot;e'f"},
        {"&lt;", "&amp;lt;"},
        {"\n\r\t", "&#x0A;&#x0D;&#x09;"},
        // bytes below 32 that XML cannot carry become control pictures
        {Raw({0x00, 0x01, 0x1F}), "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x9F"},
        // UTF-8 is copied unchanged
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // other bytes of 128 or more are taken as Latin-1
        {Raw({0xE9, 'x'}), "\xC3\xA9x"},
        {Raw({0xFF}), "\xC3\xBF"},
        {Raw({0xC3}), "\xC3\x83"},                                            // cut sequence
        {Raw({0xC0, 0xAF}), "\xC3\x80\xC2\xAF"},                              // overlong
        {Raw({0xED, 0xA0, 0x80}), "\xC3\xAD\xC2\xA0\xC2\x80"},                // surrogate
        {Raw({0xEF, 0xBF, 0xBE}), "\xC3\xAF\xC2\xBF\xC2\xBE"},                // U+FFFE
        {Raw({0xF4, 0x90, 0x80, 0x80}), "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
        {"\x7F", "\x7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlText(c.in), c.out) << c.in;
}

TEST(PackageXml, ValueTexts) {
    // Fractions of a second are cut, not rounded: 999 ms after 13:45:07 still gives 07. A bare
    // time gets the date 1899-12-30, and a bare date gets midnight. Floats show at most 15 digits,
    // so one third ends after fifteen threes. A null and an empty string both close themselves,
    // and only the datatype tells them apart.
    struct Case {
        uint8_t type;
        TVariant value;
        std::string element;
    } cases[] = {
        {1, TVariant::FromString("x<y"), "<value fieldname=\"F\" datatype=\"string\" fieldtype=\"1\">x&lt;y</value>"},
        {16, TVariant::FromString("m\r\n"),
         "<value fieldname=\"F\" datatype=\"memo\" fieldtype=\"16\">m&#x0D;&#x0A;</value>"},
        {15, TVariant::FromString(Raw({0x00, 0xFF, 'a'})),
         "<value fieldname=\"F\" datatype=\"binary\" fieldtype=\"15\">\xE2\x90\x80\xC3\xBF"
         "a</value>"},
        {8, TVariant::FromDecimal({123450, 2}),
         "<value fieldname=\"F\" datatype=\"string\" fieldtype=\"8\">1234.50</value>"},
        {3, TVariant::FromInt(-17), "<value fieldname=\"F\" datatype=\"integer\" fieldtype=\"3\">-17</value>"},
        {25, TVariant::FromInt(9223372036854775807LL),
         "<value fieldname=\"F\" datatype=\"int64\" fieldtype=\"25\">9223372036854775807</value>"},
        {6, TVariant::FromDouble(0.1), "<value fieldname=\"F\" datatype=\"float\" fieldtype=\"6\">0.1</value>"},
        {6, TVariant::FromDouble(-2.5e20), "<value fieldname=\"F\" datatype=\"float\" fieldtype=\"6\">-2.5E20</value>"},
        {6, TVariant::FromDouble(1.0 / 3),
         "<value fieldname=\"F\" datatype=\"float\" fieldtype=\"6\">0.333333333333333</value>"},
        {9, TVariant::FromDateTime(EncodeDate(2004, 5, 28) + EncodeTime(13, 45, 7), TDateKind::Date),
         "<value fieldname=\"F\" datatype=\"date\" fieldtype=\"9\">2004-05-28T00:00:00</value>"},
        {10, TVariant::FromDateTime(EncodeTime(10, 20, 30, 4500), TDateKind::Time),
         "<value fieldname=\"F\" datatype=\"time\" fieldtype=\"10\">1899-12-30T10:20:30</value>"},
        {11, TVariant::FromDateTime(EncodeDate(2004, 5, 28) + EncodeTime(13, 45, 7, 9990)),
         "<value fieldname=\"F\" datatype=\"datetime\" fieldtype=\"11\">2004-05-28T13:45:07</value>"},
        {3, TVariant::Null(), "<value fieldname=\"F\" datatype=\"null\" fieldtype=\"3\"/>"},
        {1, TVariant::FromString(""), "<value fieldname=\"F\" datatype=\"string\" fieldtype=\"1\"/>"},
    };
    // The line break is added here because the slice that RowValueXml returns reaches up to the
    // closing tag of the list and so includes it.
    for (const Case& c : cases)
        EXPECT_EQ(RowValueXml([&](TStream& s) { WritePackageValue(s, c.type, c.value, true); }), c.element + "\r\n")
            << c.element;
    // Booleans (never written by the suite) and absent values
    EXPECT_EQ(RowValueXml([](TStream& s) {
                  // The bytes are put in by hand: the letter B, the field type 4 and one byte for
                  // the truth value.
                  s.WriteString(Raw({'B', 4, 1}));
              }),
              "<value fieldname=\"F\" datatype=\"byte\" fieldtype=\"4\">True</value>\r\n");
    EXPECT_EQ(RowValueXml([](TStream& s) {
                  s.WriteString(Raw({'B', 4, 0}));
              }),
              "<value fieldname=\"F\" datatype=\"byte\" fieldtype=\"4\">False</value>\r\n");
    // an absent value is consumed and leaves the list empty
    EXPECT_NE(RowValueXml([](TStream& s) {
                  // The list still counts one entry. The reader has to step over it to find the
                  // end of the record, although nothing is rendered for it.
                  WriteAbsentValue(s, 3);
              }).find("<values type=\"table\" state=\"new\"/>\r\n</record>"),
              std::string::npos);
}

TEST(PackageXml, Utf16RecordTexts) {
    PackageBuilder b('S');
    TStream& s = b.Stream();
    WriteRelationBlock(s, {1, "T", {{1, "K"}, {3, "F"}}});
    TRecordBlock r;
    r.RelationId = 1;
    r.SeqId = 1;
    r.ReplType = 'I';
    r.Separator = '\x05';
    r.Flags = kRecordHasRowData;  // UTF-16LE texts
    // The key is given as UTF-8 although the record is flagged as UTF-16, and the document must
    // show the same UTF-8 character again.
    r.NewKey = "\xC3\xA9";
    WriteRecordBlock(s, r);
    const int64_t pos = BeginValueList(s);
    // The last argument has to agree with the record's flags, since a value does not carry its own
    // encoding. Read as UTF-16, a UTF-8 text would be taken for twice its length.
    WritePackageValue(s, 1, TVariant::FromString("\xE2\x82\xAC<"), false);
    WritePackageValue(s, 1, TVariant::FromString("z"), false);
    // A current-row list covers the key field K as well as F, in the order of the relation block,
    // hence two values.
    EndValueList(s, pos, 2);
    const std::string xml = Convert(b.Finish());
    EXPECT_NE(xml.find("<values type=\"primary\" state=\"new\">\r\n"
                       "<value fieldname=\"K\" datatype=\"string\">\xC3\xA9</value>\r\n</values>\r\n"
                       "<values type=\"table\" state=\"new\">\r\n"
                       "<value fieldname=\"K\" datatype=\"string\" fieldtype=\"1\">\xE2\x82\xAC&lt;</value>\r\n"
                       "<value fieldname=\"F\" datatype=\"string\" fieldtype=\"1\">z</value>\r\n</values>\r\n"),
              std::string::npos)
        << xml;
}

TEST(PackageXml, KeyPartsBeyondTheKeyFieldsAreLeftOut) {
    PackageBuilder b('S');
    TStream& s = b.Stream();
    WriteRelationBlock(s, {1, "T", {{1, "K"}}});
    TRecordBlock r;
    r.RelationId = 1;
    r.SeqId = 1;
    r.ReplType = 'D';
    r.Separator = '|';
    r.Flags = kRecordUtf8;
    // The separator comes from the record, here a bar instead of the usual 5. The key splits into
    // three parts, but the relation has one key field, so b and c have no name to go under and are
    // dropped without an error.
    r.OldKey = "a|b|c";
    WriteRecordBlock(s, r);
    EXPECT_NE(Convert(b.Finish())
                  .find("<values type=\"primary\" state=\"old\">\r\n"
                        "<value fieldname=\"K\" datatype=\"string\">a</value>\r\n</values>\r\n"
                        "</record>"),
              std::string::npos);
}

TEST(PackageXml, FloatsUseTheLocaleDecimalSeparator) {
    const bool comma = UseCommaLocale();
    // The package holds the float as a binary number, so the locale matters only for the
    // rendering. This runs before any check, so that the locale is put back in either case.
    const std::string xml = RowValueXml([](TStream& s) { WritePackageValue(s, 6, TVariant::FromDouble(1.5), true); });
    // This has to come before GTEST_SKIP, which returns from the test; otherwise the comma locale
    // would leak into the tests that follow and change their floats.
    RestoreClassicLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_EQ(xml, "<value fieldname=\"F\" datatype=\"float\" fieldtype=\"6\">1,5</value>\r\n");
}

// Replaces bytes of a package (offsets after the header) and fixes its CRC.
std::string Patched(const std::string& package, size_t offset, const std::string& bytes) {
    std::string p = package;
    // The new bytes overwrite the same number of old ones, so all later offsets and stored lengths
    // stay valid.
    p.replace(offset, bytes.size(), bytes);
    TMemoryStream s(p);
    // The header is read back so that FinishPackage can store it again with a CRC that fits the
    // changed data. With the old CRC the conversion would end there and never reach the fault
    // under test.
    TPackageHeader h = ReadPackageHeader(s);
    FinishPackage(s, 0, h);
    return s.DataString();
}

TEST(PackageXml, Errors) {
    const std::string good = SampleSourcePackage();
    std::string flipped = good;
    // Byte 100 lies behind the 64 bytes of the header, so the flipped bit damages the data and the
    // CRC check has to notice it.
    flipped[100] = static_cast<char>(flipped[100] ^ 0x10);
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string flag2 = good;
    flag2[6] = 2;

    PackageBuilder status('X');
    PackageBuilder recordInAnswer('T');
    WriteCustomersRelation(recordInAnswer.Stream());
    PackageBuilder ack1InData('S');
    WriteAck1Block(ack1InData.Stream(), {1, kXmlStampA, kXmlStampA, 0});
    PackageBuilder noRelation('S');
    TRecordBlock r;
    r.RelationId = 9;
    r.SeqId = 77;
    r.ReplType = 'I';
    r.Flags = kRecordUtf8;
    WriteRecordBlock(noRelation.Stream(), r);
    PackageBuilder longList('S');
    WriteRelationBlock(longList.Stream(), {9, "T", {{3, "F"}}});
    // The same record is reused, now with a current-row list. Its relation block exists this time,
    // so the error must come from the second value, for which the relation has no field.
    r.Flags = kRecordHasRowData | kRecordUtf8;
    WriteRecordBlock(longList.Stream(), r);
    WriteValueList(longList.Stream(), {{3, TVariant::FromInt(1)}, {3, TVariant::FromInt(2)}});
    PackageBuilder badKind('S');
    badKind.Stream().WriteString(Raw({9}));

    // the update record's kind byte follows the relation block of 37 + 4 * 31 bytes
    const size_t record = 64 + 37 + 4 * 31;
    const std::string badReplType = Patched(good, record + 9, "X");
    // the first value of the update's NEW list: 21 bytes of head, keys of 2 + 3 bytes each, an empty
    // third key, the list count
    const size_t firstValue = record + 21 + 5 + 5 + 2 + 2;
    const std::string badLetter = Patched(good, firstValue, "Z");

    std::string answer = SampleTargetPackage();
    // The conflict data starts right behind the reason text, which ends in "lost", so its kind
    // byte is found by searching and not by counting.
    const size_t conflictKind = answer.find(std::string("lost")) + 4;
    const std::string badConflict = Patched(answer, conflictKind, Raw({4}));

    // The two short inputs fail differently: 4 bytes are refused as having no valid magic number,
    // while 40 bytes are recognised as a package and then fail because the header is incomplete.
    struct Case {
        std::string package, message, what;
    } cases[] = {
        {flipped, "Stream corrupted, bad CRC", "flipped bit"},
        {badMagic, "Bad offline package magic number", "magic"},
        {flag2, "Bad offline package magic number", "wrapper flag 2"},
        {"MVPK", "Bad offline package magic number", "short file"},
        {"", "Bad offline package magic number", "empty file"},
        {good.substr(0, 40), "Bad package", "cut header"},
        {status.Finish(), "Bad package", "status X"},
        {recordInAnswer.Finish(), "Bad package", "relation block in an answer package"},
        {ack1InData.Finish(), "Bad package", "acknowledge1 in a data package"},
        {badKind.Finish(), "Bad package", "kind 9"},
        {noRelation.Finish(), "Record 77 of relation 9 has no relation block in the package", "no relation block"},
        {longList.Finish(), "Bad package", "list longer than the fields"},
        {badReplType, "Bad package", "REPLTYPE X"},
        {badLetter, "Bad package", "value letter Z"},
        {badConflict, "Bad package", "conflict kind 4"},
    };
    // These two guard the offsets above. If the layout or the sample changes, the patches hit
    // other bytes, and the test stops here instead of reporting misleading errors.
    ASSERT_EQ(good[firstValue], 'I');
    ASSERT_EQ(answer[conflictKind], 3);
    for (const Case& c : cases) ExpectError(c.package, c.message, c.what);

    // a cut data part fails its CRC; an old package without CRC fails as a bad package
    ExpectError(good.substr(0, good.size() - 3), "Stream corrupted, bad CRC", "cut data");
    std::string old = good.substr(0, good.size() - 3);
    // Bytes 4 and 5 hold the version with the low byte first, so FF 00 is version 0x00FF. The CRC
    // is not checked for it, and the cut is noticed only when the blocks are read.
    old[4] = static_cast<char>(0xFF);
    old[5] = 0x00;
    ExpectError(old, "Bad package", "cut data of a version 0.FF package");
}

TEST(PackageXml, CacheHoldsTheRelationBlocks) {
    TMirrovan replicator;
    // An entry from before the conversion must be gone afterwards, so that names from one package
    // cannot be used for another.
    replicator.Cache.PutValue("STALE", "1");
    TMemoryStream stream(SampleSourcePackage());
    replicator.PackageToXml(stream, 0);
    EXPECT_EQ(replicator.Cache.IndexOfKey("STALE"), -1);
    // The numbers in the key match the sample's schema 1, group 4 and relation 7.
    EXPECT_EQ(replicator.Cache.GetValue("OPX_1_4_7_RelationName"), "CUSTOMERS");
    EXPECT_EQ(replicator.Cache.GetValue("OPX_1_4_7_Count"), "4");
    // Fields are numbered from 0 in the order of the relation block: ID, SUB, REF, NAME. Index 2
    // is therefore REF with the foreign type 2, and index 3 is NAME.
    EXPECT_EQ(replicator.Cache.GetValue("OPX_1_4_7_FieldType_2"), "2");
    EXPECT_EQ(replicator.Cache.GetValue("OPX_1_4_7_FieldName_3"), "NAME");
}

}  // namespace
}  // namespace mirro
