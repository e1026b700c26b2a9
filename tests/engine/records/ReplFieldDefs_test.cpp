/*
 * Checks how TReplFieldDefs turns cached relation entries into field lists, SQL column lists and
 * key conditions. MakeCache writes the entries of one relation under kPrefix, and Load reads them
 * back under the same prefix, for a given SQL dialect, before anything is asked of the object.
 * KeyValueConditions and KeyParamConditions return nothing: they leave their texts in members of
 * the object, which the next call overwrites.
 */
#include "engine/records/ReplFieldDefs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Format.h"
#include "engine/MirrovanError.h"
#include "engine/ValueList.h"

namespace mirro {
namespace {

constexpr char kPrefix[] = "RD_1_2_3_";

struct FieldRow {
    int32_t id, type, options;
    std::string name, target;
};

// The cache entries CacheRelationDefs makes, fields given in FIELDID order.
TValueList MakeCache(const std::vector<FieldRow>& rows, const std::string& targetType = "", int32_t relOptions = 0) {
    TValueList cache;
    cache.SetSorted(true);
    const std::string p = kPrefix;
    for (size_t n = 0; n < rows.size(); ++n) {
        // The keys carry the place in the list, not the FIELDID: a third row with id 10 is stored
        // as RD_1_2_3_FieldId_2 = 10.
        const std::string i = std::to_string(n);
        cache.PutValue(p + "FieldId_" + i, std::to_string(rows[n].id));
        cache.PutValue(p + "FieldType_" + i, std::to_string(rows[n].type));
        cache.PutValue(p + "FieldName_" + i, rows[n].name);
        cache.PutValue(p + "TargetFName_" + i, rows[n].target);
        cache.PutValue(p + "Options_" + i, std::to_string(rows[n].options));
    }
    cache.PutValue(p + "RelationName", "ORDERS");
    cache.PutValue(p + "TargetTName", "T_ORDERS");
    cache.PutValue(p + "TargetType", targetType);
    cache.PutValue(p + "Options", std::to_string(relOptions));
    cache.PutValue(p + "Count", std::to_string(rows.size()));
    return cache;
}

TEST(ReplFieldDefs, LoadBuildsListsOrderAndColumnLists) {
    // FIELDIDs 2, 5, 10 come in that order from the cache (positions 0, 1, 2).
    TValueList cache =
        MakeCache({{2, 1, 0, "ID", "Id"}, {5, 3, 1, "NOTE", "Note"}, {10, 2, 2, "CUST", "Cust"}}, "T", 5);
    TReplFieldDefs defs;
    defs.Load(kPrefix, cache, 3);
    EXPECT_EQ(defs.RelationName, "ORDERS");
    EXPECT_EQ(defs.TargetTName, "T_ORDERS");
    EXPECT_EQ(defs.TargetType, 'T');
    EXPECT_EQ(defs.Options, 5);
    ASSERT_EQ(defs.FieldCount(), 3);
    const int32_t ids[] = {2, 5, 10};
    const uint8_t types[] = {1, 3, 2};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(defs.Order[n].FieldType, types[n]);
        // Index in Order counts within one field type, and each type has a single field here, so
        // it is 0 three times; the item's own Index is the place among all fields.
        EXPECT_EQ(defs.Order[n].Index, 0);
        EXPECT_EQ(defs.ItemAt(n).FieldId, ids[n]);
        EXPECT_EQ(defs.ItemAt(n).Index, n);
    }
    EXPECT_EQ(defs.ItemsOf(3).at(0).FieldName, "NOTE");
    EXPECT_EQ(defs.ItemsOf(3).at(0).Options, 1);
    // bit 0: not inserted; bit 1: not updated
    EXPECT_EQ(defs.InsertFields, "\"Id\",\"Cust\"");
    // NOTE has options 1 and drops out of the insert lists, CUST has options 2 and drops out of
    // the SET list; ID with 0 stands in both.
    EXPECT_EQ(defs.InsertParams, ":\"Id\",:\"Cust\"");
    EXPECT_EQ(defs.UpdateSets, "\"Id\"=:\"Id\",\"Note\"=:\"Note\"");
}

// Dialect 1 has no quoted identifiers, so mixed-case names can only be written in their upper-case
// form.
TEST(ReplFieldDefs, DialectOneListsAreUpperCaseWithoutQuotes) {
    TValueList cache = MakeCache({{1, 1, 0, "id", "id"}, {2, 3, 0, "name", "Name"}});
    TReplFieldDefs defs;
    defs.Load(kPrefix, cache, 1);
    EXPECT_EQ(defs.TargetType, ' ');
    EXPECT_EQ(defs.InsertFields, "ID,NAME");
    EXPECT_EQ(defs.InsertParams, ":ID,:NAME");
    EXPECT_EQ(defs.UpdateSets, "ID=:ID,NAME=:NAME");
}

TEST(ReplFieldDefs, FieldTypeOutsideOneToThreeIsRefused) {
    TValueList cache = MakeCache({{1, 1, 0, "ID", "ID"}, {2, 4, 0, "X", "X"}});
    TReplFieldDefs defs;
    try {
        defs.Load(kPrefix, cache, 3);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(e.Code(), 1);
    }
}

TEST(ReplFieldDefs, FieldAppliesByOptionAndAction) {
    struct Case {
        const char* targetType;
        int32_t options;
        char action;
        bool applies;
    };
    // A delete is stopped by neither option bit; with target type P both bits are set and the
    // field still applies to every action.
    const Case cases[] = {
        {"", 0, 'I', true}, {"", 0, 'U', true},  {"", 0, 'D', true},  {"", 1, 'I', false},
        {"", 1, 'U', true}, {"", 1, 'D', true},  {"", 2, 'I', true},  {"", 2, 'U', false},
        {"", 2, 'D', true}, {"P", 3, 'I', true}, {"P", 3, 'U', true}, {"P", 3, 'D', true},
    };
    for (const Case& c : cases) {
        TValueList cache = MakeCache({{1, 1, 0, "ID", "ID"}, {2, 3, c.options, "X", "X"}}, c.targetType);
        TReplFieldDefs defs;
        defs.Load(kPrefix, cache, 3);
        EXPECT_EQ(defs.FieldApplies(3, 0, c.action), c.applies)
            << Format("type {} options {} action {}", c.targetType, c.options, c.action);
    }
}

TEST(ReplFieldDefs, KeyConditions) {
    TValueList cache = MakeCache({{1, 1, 0, "ID", "TID"}, {2, 1, 0, "NAME", "TNAME"}, {3, 3, 0, "X", "X"}});
    TReplFieldDefs defs;
    defs.Load(kPrefix, cache, 3);

    defs.KeyValueConditions(1, 3, {"8", "New"}, {"7", "O'Brien"}, 'D');
    // The new values are passed before the old ones. Dialect 1 leaves the source names bare,
    // dialect 3 quotes the target's, and a quote inside a value is doubled. For a delete both
    // sides are found by the old key.
    EXPECT_EQ(defs.SourceKeyCondition, "(ID='7') AND (NAME='O''Brien')");
    EXPECT_EQ(defs.TargetKeyCondition, "(\"TID\"='7') AND (\"TNAME\"='O''Brien')");
    EXPECT_EQ(defs.TargetNewKeyCondition, "(\"TID\"='8') AND (\"TNAME\"='New')");

    defs.KeyValueConditions(3, 3, {"8"}, {"7", "O'Brien"}, 'U');  // missing new value: empty
    // After an update the source row already has its new key while the target row still has the
    // old one, so the two conditions take different values.
    EXPECT_EQ(defs.SourceKeyCondition, "(\"ID\"='8') AND (\"NAME\"='')");
    EXPECT_EQ(defs.TargetKeyCondition, "(\"TID\"='7') AND (\"TNAME\"='O''Brien')");
    defs.KeyValueConditions(3, 3, {"8", "n"}, {}, 'I');
    EXPECT_EQ(defs.TargetKeyCondition, "(\"TID\"='8') AND (\"TNAME\"='n')");
    // Line breaks, NUL and "*/" stay outside the quoted pieces.
    defs.KeyValueConditions(3, 3, {"8", std::string("a*/\r\n\0b", 7)}, {}, 'I');
    // The value is cut into joined pieces: the star and the slash land in separate literals, and
    // the bytes 0D 0A 00 go in as one hex literal.
    EXPECT_EQ(defs.TargetNewKeyCondition, "(\"TID\"='8') AND (\"TNAME\"='a*' || '/' || _NONE x'0D0A00' || 'b')");

    defs.KeyParamConditions(1, 3, "OLD_");
    EXPECT_EQ(defs.SourceKeyCondition, "ID=:ID AND NAME=:NAME");
    // The prefix goes on the target's parameter names alone, inside the quotes; its column names
    // stay as they are.
    EXPECT_EQ(defs.TargetKeyCondition, "\"TID\"=:\"OLD_TID\" AND \"TNAME\"=:\"OLD_TNAME\"");

    TReplFieldDefs noKey;
    noKey.Load(kPrefix, MakeCache({{3, 3, 0, "X", "X"}}), 3);
    noKey.KeyValueConditions(3, 3, {"1"}, {"1"}, 'U');
    // Without a field of type 1 there is no key to compare, so the given values are ignored and
    // the conditions are empty, with no error.
    EXPECT_EQ(noKey.SourceKeyCondition, "");
    EXPECT_EQ(noKey.TargetKeyCondition, "");
    EXPECT_EQ(noKey.TargetNewKeyCondition, "");
}

TEST(ReplFieldDefs, MaskStateClearsBits) {
    TReplFieldDefs defs;
    defs.Load(kPrefix, MakeCache({{1, 1, 0, "ID", "ID"}, {2, 2, 0, "A", "A"}, {3, 3, 0, "B", "B"}}), 3);
    for (int n = 0; n < 3; ++n) defs.ItemAt(n).State = 0x0F;
    // 0x0F and 0x05 leave 0x05, checked on one field of each type.
    defs.MaskState(0x05);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(defs.ItemAt(n).State, 0x05);
}

}  // namespace
}  // namespace mirro
