// Package records read in the target's field order through the remap entries
// of a matched relation block.
#include <gtest/gtest.h>

#include "base/Format.h"
#include "base/Streams.h"
#include "engine/Mirrovan.h"
#include "engine/offline/PackageRemap.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogField.h"

namespace mirro {
namespace {

// Each cache key below starts with this prefix, and the mapping and the remaps are given the same
// one, so that all of them speak of one relation.
const std::string kPrefix = "RD_1_1_7_";

// Target: ID (1), CODE (1), NAME (2), QTY (2), NOTE (3). Package: CODE (1),
// ID (1), QTY (2), EXTRA (2, unknown to the target), NAME (3, type differs).
class PackageRemap : public ::testing::Test {
protected:
    void SetUp() override {
        const std::pair<const char*, int> target[] = {{"ID", 1}, {"CODE", 1}, {"NAME", 2}, {"QTY", 2}, {"NOTE", 3}};
        m.Cache.PutValue(kPrefix + "RelationName", "ITEMS");
        m.Cache.PutValue(kPrefix + "Count", "5");
        for (int n = 0; n < 5; ++n) {
            m.Cache.PutValue(Format("{}FieldName_{}", kPrefix, n), target[n].first);
            m.Cache.PutValue(Format("{}FieldType_{}", kPrefix, n), std::to_string(target[n].second));
        }
        // Order matters here: a key or logged value is found by its place among the package fields
        // of its own type. CODE is the first and ID the second of type 1, QTY the first and EXTRA
        // the second of type 2.
        m.MapPackageRelation(kPrefix, "ITEMS", 7, {{1, "CODE"}, {1, "ID"}, {2, "QTY"}, {2, "EXTRA"}, {3, "NAME"}});
    }
    TMirrovan m;
};

TEST_F(PackageRemap, KeysInTargetOrder) {
    // The text splits at \x05 into CODE = c and ID = i; the target has ID before CODE, so the
    // result is i, c.
    EXPECT_EQ(TPackageRemap(m.Cache, kPrefix).KeyValues("c\x05i", 1, '\x05'), (TStringOpenArray{"i", "c"}));
    // ID's piece is missing, but its place is kept as an empty string, so CODE stays second.
    EXPECT_EQ(TPackageRemap(m.Cache, kPrefix).KeyValues("c", 1, '\x05'), (TStringOpenArray{"", "c"}));
    // NAME's package field has another type: it gets no entry.
    EXPECT_EQ(TPackageRemap(m.Cache, kPrefix).KeyValues("q\x05x", 2, '\x05'), (TStringOpenArray{"q"}));
    // An empty text still yields QTY's entry, as an empty string, not an empty array.
    EXPECT_EQ(TPackageRemap(m.Cache, kPrefix).KeyValues("", 2, '\x05'), (TStringOpenArray{""}));
}

TEST_F(PackageRemap, ValuesLandAtTheirTargetPositions) {
    TMemoryStream package;
    // The type-2 list: QTY, EXTRA.
    const int64_t list = BeginValueList(package);
    WritePackageValue(package, 3, TVariant::FromInt(5), true);
    WritePackageValue(package, 1, TVariant::FromString("extra"), true);
    EndValueList(package, list, 2);
    // The current-row list: every package field in package order.
    const int64_t row = BeginValueList(package);
    // The values are CODE, ID, QTY, EXTRA and NAME, as in the list given to MapPackageRelation.
    WritePackageValue(package, 1, TVariant::FromString("c"), true);
    WritePackageValue(package, 3, TVariant::FromInt(9), true);
    WritePackageValue(package, 3, TVariant::FromInt(5), true);
    WritePackageValue(package, 1, TVariant::FromString("extra"), true);
    WritePackageValue(package, 1, TVariant::FromString("name"), true);
    EndValueList(package, row, 5);
    WritePackageU8(package, 0xEE);  // whatever follows
    package.SetPosition(0);

    TReplOffRecordBuffer logged, current;
    TPackageRemap(m.Cache, kPrefix).CopyValues(logged, 2, package, true);
    // There is one offset per target field, -1 where the list brings no value. QTY is field 3, and
    // its value is the first one copied, so it starts at 0.
    EXPECT_EQ(logged.Offsets, (std::vector<int32_t>{-1, -1, -1, 0, -1}));
    logged.Stream->SetPosition(logged.Offsets[3]);
    EXPECT_EQ(ReadPackageValue(*logged.Stream, true).Value.AsInt64(), 5);

    // This call reads on where the previous one stopped. With type 0 the fields are met by name
    // whatever their type, so NAME gets its value here although it had no entry among the keys.
    TPackageRemap(m.Cache, kPrefix).CopyValues(current, 0, package, true);
    ASSERT_EQ(current.Offsets.size(), 5u);
    const char* expected[] = {"9", "c", "name", "5"};
    for (int n = 0; n < 4; ++n) {
        // An offset of -1 must not reach SetPosition, so the test ends here if a value is missing.
        ASSERT_GE(current.Offsets[n], 0) << n;
        current.Stream->SetPosition(current.Offsets[n]);
        EXPECT_EQ(ReadPackageValue(*current.Stream, true).Value.AsString(), expected[n]) << n;
    }
    EXPECT_EQ(current.Offsets[4], -1);
    // Both lists were read to their end, skipped values included.
    EXPECT_EQ(PeekBlockKind(package), 0xEE);
}

TEST_F(PackageRemap, AMismatchedRelationFeedsNoField) {
    // The second mapping under the same prefix replaces the one from SetUp. ID exists on both
    // sides, yet the other relation name alone keeps it from being fed.
    m.MapPackageRelation(kPrefix, "OTHER", 7, {{1, "ID"}});
    TMemoryStream package;
    const int64_t row = BeginValueList(package);
    WritePackageValue(package, 3, TVariant::FromInt(1), true);
    EndValueList(package, row, 1);
    package.SetPosition(0);
    TReplOffRecordBuffer current;
    TPackageRemap(m.Cache, kPrefix).CopyValues(current, 0, package, true);
    // The offsets stay empty as a whole, unlike the -1 of a single field without a value.
    EXPECT_TRUE(current.Offsets.empty());
    // The list is still read to its end, or the next block would be sought inside it.
    EXPECT_EQ(package.Position(), package.Size());
}

}  // namespace
}  // namespace mirro
