#pragma once
// Packages built in memory with the package codec for the XML rendering
// tests, and the documents they render to. A data package and an answer
// package with every kind of block (the expected texts are written out in
// full, so a change of any byte of the rendering shows).
#include <string>

#include "base/Streams.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageValues.h"

namespace mirro::test {

// 2004-05-28 13:45:07.123 and 1999-12-31 23:59:59.999
inline const TBcdStamp kXmlStampA = {0x20, 0x04, 0x05, 0x28, 0x13, 0x45, 0x07, 0x01, 0x23};
inline const TBcdStamp kXmlStampB = {0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x09, 0x99};

// A package under construction: the header (schema 1, source 2, target 3,
// group 4, stamp A) is written first; blocks follow on Stream(); Finish puts
// the CRC into the header and returns the package's bytes.
class PackageBuilder {
public:
    explicit PackageBuilder(char status, int32_t transferId = 42) {
        WritePackageHeader(Header, kPackageVersion);
        Header.SchemaId = 1;
        Header.TransferId = transferId;
        Header.Status = status;
        Header.SourceDBId = 2;
        Header.TargetDBId = 3;
        Header.GroupId = 4;
        Header.Stamp = kXmlStampA;
        StorePackageHeader(stream_, Header);
    }
    TMemoryStream& Stream() { return stream_; }
    std::string Finish() {
        FinishPackage(stream_, 0, Header);
        return stream_.DataString();
    }

    TPackageHeader Header;

private:
    TMemoryStream stream_;
};

// Relation 7 "CUSTOMERS" with the key fields ID and SUB, the foreign field
// REF and the common field NAME.
inline void WriteCustomersRelation(TStream& s) {
    WriteRelationBlock(s, {7, "CUSTOMERS", {{1, "ID"}, {1, "SUB"}, {2, "REF"}, {3, "NAME"}}});
}

// A list of values of (field type, value) pairs.
inline void WriteValueList(TStream& s, std::initializer_list<std::pair<uint8_t, TVariant>> values) {
    const int64_t pos = BeginValueList(s);
    for (const auto& [type, value] : values) WritePackageValue(s, type, value, true);
    EndValueList(s, pos, static_cast<uint16_t>(values.size()));
}

// A data package: an update with NEW/OLD and current-row lists whose name
// needs escaping, a delete without current-row data and an empty new key, an
// acknowledge2 and a resend block.
inline std::string SampleSourcePackage() {
    PackageBuilder b('S');
    TStream& s = b.Stream();
    WriteCustomersRelation(s);
    TRecordBlock update;
    update.RelationId = 7;
    update.SeqId = 11;
    update.ReplType = 'U';
    update.Separator = '\x05';
    update.Stamp = kXmlStampB;
    update.Flags = kRecordHasRowData | kRecordHasFieldData | kRecordUtf8;
    update.OldKey =
        "1\x05"
        "A";
    update.NewKey =
        "2\x05"
        "B";
    WriteRecordBlock(s, update);
    WriteValueList(s, {{3, TVariant::FromInt(5)}});
    WriteValueList(s, {{3, TVariant::Null()}});
    WriteValueList(s, {{3, TVariant::FromInt(2)},
                       {1, TVariant::FromString("B")},
                       {3, TVariant::FromInt(5)},
                       {1, TVariant::FromString("a<b&\"c\nd")}});
    TRecordBlock del;
    del.RelationId = 7;
    del.SeqId = 12;
    del.ReplType = 'D';
    del.Separator = '\x05';
    del.Stamp = kXmlStampA;
    del.Flags = kRecordUtf8;
    del.OldKey =
        "3\x05"
        "C";
    WriteRecordBlock(s, del);
    WriteAck2Block(s, {40, 9, kXmlStampA, kXmlStampB, TBcdStamp{}});
    WriteResendBlock(s, {39, 0, kXmlStampA, kXmlStampB});
    return b.Finish();
}

inline const char kSampleSourceBody[] =
    "<package version=\"1.1\" schemaid=\"1\" transferid=\"42\" status=\"source\" srcdbid=\"2\" tgtdbid=\"3\" "
    "groupid=\"4\" stamp=\"2004-05-28T13:45:07\">\r\n"
    "<log>\r\n"
    "<record relationid=\"7\" relationname=\"CUSTOMERS\" seqid=\"11\" reptype=\"update\" "
    "stamp=\"1999-12-31T23:59:59\">\r\n"
    "<values type=\"primary\" state=\"old\">\r\n"
    "<value fieldname=\"ID\" datatype=\"string\">1</value>\r\n"
    "<value fieldname=\"SUB\" datatype=\"string\">A</value>\r\n"
    "</values>\r\n"
    "<values type=\"primary\" state=\"new\">\r\n"
    "<value fieldname=\"ID\" datatype=\"string\">2</value>\r\n"
    "<value fieldname=\"SUB\" datatype=\"string\">B</value>\r\n"
    "</values>\r\n"
    "<values type=\"foreign\" state=\"new\">\r\n"
    "<value fieldname=\"REF\" datatype=\"integer\" fieldtype=\"3\">5</value>\r\n"
    "</values>\r\n"
    "<values type=\"foreign\" state=\"old\">\r\n"
    "<value fieldname=\"REF\" datatype=\"null\" fieldtype=\"3\"/>\r\n"
    "</values>\r\n"
    "<values type=\"table\" state=\"new\">\r\n"
    "<value fieldname=\"ID\" datatype=\"integer\" fieldtype=\"3\">2</value>\r\n"
    "<value fieldname=\"SUB\" datatype=\"string\" fieldtype=\"1\">B</value>\r\n"
    "<value fieldname=\"REF\" datatype=\"integer\" fieldtype=\"3\">5</value>\r\n"
    "<value fieldname=\"NAME\" datatype=\"string\" fieldtype=\"1\">a&lt;b&amp;&quot;c&#x0A;d</value>\r\n"
    "</values>\r\n"
    "</record>\r\n"
    "<record relationid=\"7\" relationname=\"CUSTOMERS\" seqid=\"12\" reptype=\"delete\" "
    "stamp=\"2004-05-28T13:45:07\">\r\n"
    "<values type=\"primary\" state=\"old\">\r\n"
    "<value fieldname=\"ID\" datatype=\"string\">3</value>\r\n"
    "<value fieldname=\"SUB\" datatype=\"string\">C</value>\r\n"
    "</values>\r\n"
    "</record>\r\n"
    "</log>\r\n"
    "<acknowledges2>\r\n"
    "<acknowledge2 transferid=\"40\" transferidack=\"9\" stampsent=\"2004-05-28T13:45:07\" "
    "stamprec=\"1999-12-31T23:59:59\" stampproc=\"1899-12-30T00:00:00\"/>\r\n"
    "</acknowledges2>\r\n"
    "<resends>\r\n"
    "<resend transferid=\"39\" transferidack=\"0\" stamprec=\"2004-05-28T13:45:07\" "
    "stampproc=\"1999-12-31T23:59:59\"/>\r\n"
    "</resends>\r\n"
    "</package>\r\n";

inline const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
inline const char kXmlDoctype[] = "<!DOCTYPE package SYSTEM \"offpackage.dtd\">\r\n";

// An answer package: an acknowledge1 with a served item, a failed item
// without text and a failed item with a text and a field conflict; an
// acknowledge3 and a resend block.
inline std::string SampleTargetPackage() {
    PackageBuilder b('T', 9);
    TStream& s = b.Stream();
    TMemoryStream conflict;
    WriteConflictHead(conflict, 3, kXmlStampA, 3, 1, "CUSTOMERS");
    WriteConflictName(conflict, "NAME");
    WritePackageValue(conflict, 1, TVariant::FromString("new"), true);
    WriteConflictName(conflict, "NAME");
    WritePackageValue(conflict, 1, TVariant::FromString("old"), true);
    WriteAck1Block(s, {42, kXmlStampA, kXmlStampB, 3});
    WriteResultItem(s, false, 11, "", "");
    WriteResultItem(s, true, 12, "", "");
    WriteResultItem(s, true, 13, "key <x> & \"y\"\r\nlost", conflict.DataString());
    WriteAck3Block(s, {8, kXmlStampA});
    WriteResendBlock(s, {41, 9, kXmlStampA, kXmlStampB});
    return b.Finish();
}

inline const char kSampleTargetBody[] =
    "<package version=\"1.1\" schemaid=\"1\" transferid=\"9\" status=\"target\" srcdbid=\"2\" tgtdbid=\"3\" "
    "groupid=\"4\" stamp=\"2004-05-28T13:45:07\">\r\n"
    "<acknowledges1>\r\n"
    "<acknowledge1 transferidack=\"42\" stamprec=\"2004-05-28T13:45:07\" stampproc=\"1999-12-31T23:59:59\">\r\n"
    "<seqid seqid=\"11\" action=\"delete\"/>\r\n"
    "<seqid seqid=\"12\" action=\"manual\"/>\r\n"
    "<seqid seqid=\"13\" action=\"manual\">\r\n"
    "<reason>key &lt;x&gt; &amp; &quot;y&quot;&#x0D;&#x0A;lost</reason>\r\n"
    "<conflict violation=\"field\" stamp=\"2004-05-28T13:45:07\" tgtdbid=\"3\">\r\n"
    "<sourcerecord>\r\n"
    "<value fieldname=\"NAME\" datatype=\"string\" fieldtype=\"1\">new</value>\r\n"
    "</sourcerecord>\r\n"
    "<targetrecord relationname=\"CUSTOMERS\">\r\n"
    "<value fieldname=\"NAME\" datatype=\"string\" fieldtype=\"1\">old</value>\r\n"
    "</targetrecord>\r\n"
    "</conflict>\r\n"
    "</seqid>\r\n"
    "</acknowledge1>\r\n"
    "</acknowledges1>\r\n"
    "<acknowledges3>\r\n"
    "<acknowledge3 transferidack=\"8\" stampsent=\"2004-05-28T13:45:07\"/>\r\n"
    "</acknowledges3>\r\n"
    "<resends>\r\n"
    "<resend transferid=\"41\" transferidack=\"9\" stamprec=\"2004-05-28T13:45:07\" "
    "stampproc=\"1999-12-31T23:59:59\"/>\r\n"
    "</resends>\r\n"
    "</package>\r\n";

}  // namespace mirro::test
