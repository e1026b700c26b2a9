// Records written into a package and read back, without a database: the
// source record is an offline record filled by hand.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogRecord.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/engine/records/RecordTestUtil.h"

namespace mirro {
namespace {

// Both names are five characters longer than the 30 a package keeps, so the tests can tell where
// the short name is used and where the full one.
const std::string kLongRelation = "RELATION_WITH_A_NAME_OF_35_CHARS_XY";  // 35
const std::string kLongField = "FIELD_WITH_A_LONG_NAME_OF_35_CHARS_";     // 35
constexpr char kPrefix[] = "RD_1_1_7_";

TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDateTime(TDateParts{y, mo, d}, TTimeParts{h, mi, s, ms * 10});
}

// Gives each test an engine whose cache already holds the definitions of one relation with four
// fields of types 1, 2, 2 and 3. Source supplies records to write, and messages of the engine end
// up in log.
class PackageRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Were a name 30 characters or shorter, nothing would be cut and the tests would prove
        // nothing about it, so setup stops here.
        ASSERT_EQ(kLongRelation.size(), 35u);
        ASSERT_EQ(kLongField.size(), 35u);
        m.DBLog = &log;
        test::PutRelationDefs(
            m.Cache, kPrefix, kLongRelation,
            {{1, 1, 0, "ID", "ID"}, {2, 2, 0, kLongField, "F"}, {3, 2, 0, "G", "G"}, {4, 3, 0, "C", "C"}});
    }
    // Makes a record in which NEW and OLD log only field 1 of the two type-2 fields, leaving field
    // 2 (G) to show what the writer does for a missing value. Without rowData, RecordValues gets
    // no stream, so there is no current row to fall back on.
    std::unique_ptr<TReplLogRecord_Offline> Source(int32_t seqId, bool rowData) {
        auto rec = std::make_unique<TReplLogRecord_Offline>(m);
        rec->CacheKey = kPrefix;
        rec->FieldDefs.Load(kPrefix, m.Cache, 3);
        rec->RelationId = 7;
        rec->SeqId = seqId;
        rec->ReplType = 'U';
        rec->Separator = '|';
        // The empty middle part has to survive the joining with the separator: the key reads back
        // as "1||x".
        rec->OldKey = {"1", "", "x"};
        rec->NewKey = {"2"};
        rec->Stamp = At(2004, 5, 28, 13, 45, 7, 123);
        Put(rec->NewValues, 1, 1, TVariant::FromString("new \xC3\xA4"));
        Put(rec->OldValues, 1, 1, TVariant::FromString("old"));
        Put(rec->OldValues, 0, 3, TVariant::FromInt(1));  // not a type-2 field: never written
        if (rowData) {
            Put(rec->RecordValues, 0, 3, TVariant::FromInt(2));
            Put(rec->RecordValues, 1, 1, TVariant::FromString("new \xC3\xA4"));
            Put(rec->RecordValues, 2, 25, TVariant::FromInt(-9000000000000000000LL));
            // Unscaled number and count of decimals: -505 with 2 decimals is -5.05.
            Put(rec->RecordValues, 3, 8, TVariant::FromDecimal({-505, 2}));
        }
        TPackageHeader header;
        header.SchemaId = 1;
        header.GroupId = 1;
        TRecordBlock block;
        block.RelationId = 7;
        block.SeqId = seqId;
        block.ReplType = 'U';
        block.Separator = '|';
        block.Stamp = EncodeBcdStamp(rec->Stamp);
        rec->LoadPackageRecord(header, block);
        return rec;
    }
    static void Put(TReplOffRecordBuffer& buffer, int n, uint8_t type, const TVariant& v) {
        // The first value creates the stream, with room for the offsets of four fields, so n must
        // stay within 0 to 3.
        if (!buffer.HasStream()) buffer.Reset(4);
        // The offset has to be taken before the write, because it marks where the value begins and
        // the write moves the position on.
        buffer.Offsets[static_cast<size_t>(n)] = static_cast<int32_t>(buffer.Stream->Position());
        WritePackageValue(*buffer.Stream, type, v, true);
    }

    // Declared before m, so it is destroyed after it and the pointer in m.DBLog stays valid for
    // the whole life of the engine.
    test::LineLogger log;
    TMirrovan m;
};

TEST_F(PackageRecordTest, RelationBlockOncePerPackageAndValuesReadBack) {
    TMemoryStream package;
    // Both calls add to the same counters, which is how one relation block for two records becomes
    // visible.
    int32_t records = 0, relations = 0;
    auto first = Source(10, true);
    auto second = Source(11, true);
    m.WritePackageRecord(*first, package, records, relations);
    m.WritePackageRecord(*second, package, records, relations);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(relations, 1);
    // This cache entry is what keeps the second call from writing the relation block again.
    EXPECT_EQ(m.Cache.GetValue(std::string(kPrefix) + "OffRelDone"), "1");

    package.SetPosition(0);
    TRelationBlock relation = ReadRelationBlock(package);
    EXPECT_EQ(relation.RelationId, 7);
    EXPECT_EQ(relation.Name, kLongRelation.substr(0, 30));
    ASSERT_EQ(relation.Fields.size(), 4u);
    EXPECT_EQ(relation.Fields[1].Name, kLongField.substr(0, 30));
    EXPECT_EQ(relation.Fields[1].FieldType, 2);
    EXPECT_EQ(relation.Fields[3].FieldType, 3);

    // The target's definitions carry the full names: they still match.
    m.MapPackageRelation(kPrefix, relation.Name, relation.RelationId, relation.Fields);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.Lines.empty()) << log.Lines.front();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.Cache.GetValue(std::string(kPrefix) + "Remap_0_" + std::to_string(i)), std::to_string(i));

    TPackageHeader header;
    header.SchemaId = 1;
    header.GroupId = 1;
    for (int32_t seq : {10, 11}) {
        // The block is read once for its raw fields, then the position goes back, because
        // ReadBackRecord needs to start at the block itself.
        const int64_t at = package.Position();
        TRecordBlock block = ReadRecordBlock(package);
        EXPECT_EQ(block.Flags, kRecordHasRowData | kRecordHasFieldData | kRecordUtf8);
        EXPECT_EQ(block.OldKey, "1||x");
        EXPECT_EQ(block.NewKey, "2");
        EXPECT_EQ(block.ThirdKey, "");
        package.SetPosition(at);
        auto back = test::ReadBackRecord(m, package, header, kPrefix, 3);
        EXPECT_EQ(back->SeqId, seq);
        EXPECT_EQ(back->ReplType, 'U');
        EXPECT_EQ(back->Separator, '|');
        EXPECT_DOUBLE_EQ(back->Stamp, At(2004, 5, 28, 13, 45, 7, 123));
        // logged values, and the NEW fallback to the current value of G
        ASSERT_NE(back->GetLogField('N', 1), nullptr);
        EXPECT_EQ(back->GetLogField('N', 1)->GetAsString(), "new \xC3\xA4");
        ASSERT_NE(back->GetLogField('N', 2), nullptr);
        // NEW logged nothing for G, so the writer took the value of the current row. OLD has no
        // such fallback, and there G stays absent.
        EXPECT_EQ(back->GetLogField('N', 2)->GetAsInt64(), -9000000000000000000LL);
        EXPECT_EQ(back->GetLogField('O', 1)->GetAsString(), "old");
        EXPECT_EQ(back->GetLogField('O', 2), nullptr);  // written as (' ', 3)
        // Field 0 did have an OLD value in the source, but it is of type 1, and the logged lists
        // carry type-2 fields only.
        EXPECT_EQ(back->GetLogField('O', 0), nullptr);
        // current row
        EXPECT_EQ(back->GetRecordField(0).GetAsInteger(), 2);
        EXPECT_EQ(back->GetRecordField(2).GetDataType(), 25);
        EXPECT_EQ(back->GetRecordField(2).GetAsVariant(), TVariant::FromInt(-9000000000000000000LL));
        EXPECT_EQ(back->GetRecordField(3).GetAsString(), "-5.05");
    }
    EXPECT_EQ(PackageBytesLeft(package), 0);
}

TEST_F(PackageRecordTest, AbsentListEntryBytes) {
    TMemoryStream package;
    int32_t records = 0, relations = 0;
    // With the marker set beforehand, the package begins directly with the record block, so the
    // reads below can start at position 0.
    m.Cache.PutValue(std::string(kPrefix) + "OffRelDone", "1");  // relation block already written
    auto rec = Source(12, false);
    m.WritePackageRecord(*rec, package, records, relations);
    EXPECT_EQ(relations, 0);
    package.SetPosition(0);
    TRecordBlock block = ReadRecordBlock(package);
    // The row flag is missing, so just two lists follow, each with an entry for F and for G. An
    // absent value keeps its place as two bytes, a blank tag and a type, so that entries still
    // line up with the type-2 fields.
    EXPECT_EQ(block.Flags, kRecordHasFieldData | kRecordUtf8);
    // NEW: the logged F, then G without a value and without a current row
    EXPECT_EQ(ReadValueListCount(package), 2);
    SkipPackageValue(package, true);
    EXPECT_EQ(ReadPackageString(package, 2), std::string(" \x03", 2));
    // OLD: the logged F, then G
    EXPECT_EQ(ReadValueListCount(package), 2);
    SkipPackageValue(package, true);
    EXPECT_EQ(ReadPackageString(package, 2), std::string(" \x03", 2));
    EXPECT_EQ(PackageBytesLeft(package), 0);
}

TEST_F(PackageRecordTest, MissingCurrentRowFieldEndsTheRecord) {
    auto rec = Source(13, true);
    // Takes away the current value of C while the row data stays in place, so the writer looks for
    // a field it cannot find.
    rec->Fields[3].reset();
    TMemoryStream package;
    int32_t records = 0, relations = 0;
    try {
        m.WritePackageRecord(*rec, package, records, relations);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(std::string(e.what()), "Field \"C\" not found in source relation \"" + kLongRelation + "\"");
        EXPECT_EQ(e.Code(), 1);
    }
    // The failed record is not counted.
    EXPECT_EQ(records, 0);
}

TEST_F(PackageRecordTest, MapPackageRelationMismatches) {
    // target: ID (1), F (2), G (2), C (3); package: G as type 3, ID, X (2), F (2)
    const std::vector<TPackageField> fields = {{3, "g"}, {1, "ID"}, {2, "X"}, {2, kLongField.substr(0, 30)}};
    // The names in the package are the shortened ones and "g" is in lower case, yet both match the
    // definitions in the cache.
    m.MapPackageRelation(kPrefix, kLongRelation.substr(0, 30), 7, fields);
    const std::string p = kPrefix;
    EXPECT_EQ(m.Cache.GetValue(p + "OffRelationName"), kLongRelation.substr(0, 30));
    // Remap_0_n goes from the position in the package to the index in the target: g at 0 gives 2,
    // ID at 1 gives 0, X at 2 is unknown and gives -1, F at 3 gives 1. G keeps this entry in spite
    // of its other type, but as the second type-2 field of the target it gets -1 in Remap_2S_1.
    const std::pair<const char*, const char*> entries[] = {
        {"Remap_0_0", "2"},     {"Remap_0_1", "0"},  {"Remap_0_2", "-1"},  {"Remap_0_3", "1"},
        {"Remap_0_Count", "4"}, {"Remap_1_0", "1"},  {"Remap_1S_0", "0"},  {"Remap_1_Count", "1"},
        {"Remap_2_1", "3"},     {"Remap_2S_0", "1"}, {"Remap_2S_1", "-1"}, {"Remap_2_Count", "2"},
        {"Count", "4"},
    };
    for (const auto& [key, value] : entries) EXPECT_EQ(m.Cache.GetValue(p + key), value) << key;
    // Only target fields are reported: X, which the target does not know, leaves no line. The
    // mismatch text gives the target's type first, then the package's.
    ASSERT_EQ(log.Lines.size(), 2u);
    EXPECT_EQ(log.Lines[0], "3||Relation \"" + kLongRelation + "\"(7),  field \"G\" type mismatch 2/3");
    EXPECT_EQ(log.Lines[1], "3||Relation \"" + kLongRelation + "\"(7),  field \"C\" not found in package");

    log.Lines.clear();
    // The same prefix is used again, so the zero counts also show that a refused relation
    // overwrites the counts of the earlier mapping.
    m.MapPackageRelation(kPrefix, "OTHER", 7, fields);
    EXPECT_EQ(m.Cache.GetValue(p + "Count"), "0");
    EXPECT_EQ(m.Cache.GetValue(p + "Remap_1_Count"), "0");
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0], "3||Relation \"" + kLongRelation + "\"(7),  relation package name mismatch \"OTHER\"");
}

}  // namespace
}  // namespace mirro
