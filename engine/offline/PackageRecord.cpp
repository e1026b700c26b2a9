// The replicator's side of the package codec: typed values of record
// accessors, whole records (relation and record blocks), package numbers and
// the matching of a package's relation block with the target's definition.
#include <cstdint>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBXSQLVar.h"
#include "engine/Mirrovan.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageStamp.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogRecord.h"

namespace mirro {

namespace {

constexpr uint8_t kForeignFieldType = 2;  // fields of the NEW and OLD lists

// The cache key that says the package has the relation block of rec's
// relation.
std::string RelationDoneKey(const TReplLogRecord& rec) { return rec.CacheKey + "OffRelDone"; }

// The value of an accessor in the form its package letter writes exactly.
TVariant FieldPayload(const TReplLogField& field, uint8_t fieldType) {
    // The letter chosen for the field type decides which accessor is called, so the payload has
    // the form WritePackageValue gets for that same type. Letters not named here are read as date
    // and time.
    switch (PackageValueLetter(fieldType)) {
        case kValueString:
        case kValueMemo:
        case kValueBinary:
            return TVariant::FromString(field.GetAsString());
        case kValueInteger:
            return TVariant::FromInt(field.GetAsInteger());
        case kValueLargeInt:
            return TVariant::FromInt(field.GetAsInt64());
        case kValueFloat:
        case kValueBcd:
            return field.GetAsVariant();  // scaled numbers as exact decimals
        default:
            return TVariant::FromDateTime(field.GetAsDateTime());
    }
}

}  // namespace

// Three cases stay apart in the package: no accessor at all is an absent value, a NULL keeps its
// field type with an empty variant, and anything else carries its payload. NULL is tested first,
// so the typed getters in FieldPayload are not called for it.
void TMirrovanReplication::WriteFieldValue(TStream& stream, const TReplLogField* field) {
    if (field == nullptr) {
        WriteAbsentValue(stream, kFieldTypeNone);
        return;
    }
    const uint8_t fieldType = field->GetDataType();
    if (field->GetIsNull()) {
        WritePackageValue(stream, fieldType, TVariant(), Utf8Strings());
        return;
    }
    WritePackageValue(stream, fieldType, FieldPayload(*field, fieldType), Utf8Strings());
}

void TMirrovanReplication::WriteSQLVarValue(TStream& stream, const TIBXSQLVAR& column) {
    // The accessor only wraps the column for this call, so that a plain query column is written by
    // the same rules as a record field.
    TReplLogField_IBSQL field(&column);
    WriteFieldValue(stream, &field);
}

// The encoding is a parameter because it belongs to the package: each record's flags carry the
// writer's setting, which may differ from Utf8Strings() here.
void TMirrovanReplication::ReadFieldValue(TStream& stream, bool utf8, TVariant& value) {
    value = ReadPackageFieldVariant(stream, utf8);
}

// Writes a record whole or not at all. The caller may go on after an error, as BuildSourcePackage
// does with unreadable values, so stream, cache and relationCount must then be as they were
// before.
void TMirrovanReplication::WritePackageRecord(TReplLogRecord& rec, TStream& stream, int32_t& recordCount,
                                              int32_t& relationCount) {
    const int64_t start = stream.Position();
    const int32_t relations = relationCount;
    try {
        WriteRecordBlocks(rec, stream, relationCount);
    } catch (...) {
        // Nothing of a record that could not be written stays: its relation
        // block goes with it, to be written with the next record.
        stream.SetSize(start);
        // Only a relation block written by this very record was cut off. One written by an earlier
        // record lies before start and stays, and so must its cache mark, or the block would be
        // written twice.
        if (relationCount != relations) {
            // WriteRecordBlocks takes an empty value as "not written yet".
            Cache.PutValue(RelationDoneKey(rec), "");
            relationCount = relations;
        }
        throw;
    }
    ++recordCount;
}

// The order is the relation block if still due, the record head, the NEW and OLD lists, then the
// row values. Called through WritePackageRecord, which takes back a partial record.
void TMirrovanReplication::WriteRecordBlocks(TReplLogRecord& rec, TStream& stream, int32_t& relationCount) {
    const TReplFieldDefs& defs = rec.FieldDefs;
    const int fieldCount = defs.FieldCount();

    const std::string doneKey = RelationDoneKey(rec);
    // The mark lives in the cache, so it must not outlast the package: BuildSourcePackage clears
    // the cache before its first record, and each package describes its relations anew.
    if (Cache.GetValue(doneKey).empty()) {
        TRelationBlock relation;
        relation.RelationId = rec.RelationId;
        relation.Name = defs.RelationName;
        // The position of a field in this list is its identity in the package: the row values
        // below follow the same index n, and MapPackageRelation works out its positions from it.
        for (int n = 0; n < fieldCount; ++n)
            relation.Fields.push_back({defs.Order[static_cast<size_t>(n)].FieldType, defs.ItemAt(n).FieldName});
        WriteRelationBlock(stream, relation);
        Cache.PutValue(doneKey, "1");
        ++relationCount;
    }

    TRecordBlock head;
    head.RelationId = rec.RelationId;
    head.SeqId = rec.SeqId;
    head.ReplType = rec.ReplType;
    head.Separator = rec.Separator;
    head.Stamp = EncodeBcdStamp(rec.Stamp);
    const bool rowData = !rec.NoRecordData();
    const bool fieldData = !rec.NoFieldData();
    // The flags tell the reader which of the parts below follow the head, so they must be set from
    // the same two conditions that guard the writing.
    head.Flags = static_cast<uint8_t>((rowData ? kRecordHasRowData : 0) | (fieldData ? kRecordHasFieldData : 0) |
                                      (Utf8Strings() ? kRecordUtf8 : 0));
    head.OldKey = JoinAll(rec.OldKey, std::string(1, rec.Separator));
    head.NewKey = JoinAll(rec.NewKey, std::string(1, rec.Separator));
    WriteRecordBlock(stream, head);

    if (fieldData) {
        // With field types 1, 2, 3, 2 both lists hold two entries, for n = 1 and n = 3. An entry
        // has no name, only its place, so a field without a value still gets an absent entry.
        for (char mode : {'N', 'O'}) {
            const int64_t countPos = BeginValueList(stream);
            uint16_t count = 0;
            for (int n = 0; n < fieldCount; ++n) {
                if (defs.Order[static_cast<size_t>(n)].FieldType != kForeignFieldType) continue;
                const TReplLogField* field = rec.GetLogField(mode, n);
                // A new value the log does not hold is taken from the current row. An old value
                // has no such source and stays absent.
                if (field == nullptr && mode == 'N' && rowData) field = &rec.GetRecordField(n);
                if (field == nullptr)
                    WriteAbsentValue(stream, kAbsentListEntryType);
                else
                    WriteFieldValue(stream, field);
                ++count;
            }
            // The number of entries is known only now, so it is handed over with the place
            // BeginValueList returned.
            EndValueList(stream, countPos, count);
        }
    }
    if (rowData) {
        // Unlike the lists above, this part holds the fields of every type.
        WritePackageU16(stream, static_cast<uint16_t>(fieldCount));
        for (int n = 0; n < fieldCount; ++n) WriteFieldValue(stream, &rec.GetRecordField(n));
    }
}

// Draws a number only while transferId is 0, so a build may call it at each point that needs the
// number and keeps the first one. Generators stand outside transactions: a number drawn by a build
// that is rolled back is lost and leaves a gap.
void TMirrovanReplication::EnsureTransferId(TIBDatabase& database, int32_t& transferId, const std::string& prefix) {
    if (transferId == 0) transferId = static_cast<int32_t>(GeneratorValue(database, prefix + "GEN_TRANSFERID", 1));
}

// Leaves its result in the cache under prefix. Remap_0_i is the target field for package field i,
// or -1. Remap_t_p is the package field that is the p-th of type t, and Remap_tS_k is that p for
// the target's k-th field of type t, or -1. Positions count from 0.
void TMirrovanReplication::MapPackageRelation(const std::string& prefix, const std::string& relationName,
                                              int32_t relationId, const std::vector<TPackageField>& fields) {
    const std::string targetName = Cache.GetValue(prefix + "RelationName");
    const std::string packageName = PackageStoredName(relationName);
    if (PackageStoredName(targetName) != packageName) {
        // With a count of 0 the loop below runs over no target field, so every package field stays
        // unmapped at -1. The stored count itself is changed, so later readers of it see a
        // relation without fields.
        Cache.PutValue(prefix + "Count", "0");
        LogDB(3, Format("Relation \"{}\"({}),  relation package name mismatch \"{}\"", targetName, relationId,
                        relationName));
    }
    Cache.PutValue(prefix + "OffRelationName", relationName);
    // Set beforehand, because the loop goes over the target's fields and would never reach a
    // package field the target lacks.
    for (size_t i = 0; i < fields.size(); ++i) Cache.PutValue(prefix + "Remap_0_" + IntToStr(i), "-1");

    const int32_t count = StrToIntDef(Cache.GetValue(prefix + "Count"), 0);
    int32_t typeCount[3] = {0, 0, 0};  // target fields of type 1 and 2 so far (index 0 unused)
    for (int32_t n = 0; n < count; ++n) {
        const std::string num = IntToStr(n);
        const std::string fieldName = Cache.GetValue(prefix + "FieldName_" + num);
        const int32_t fieldType = StrToIntDef(Cache.GetValue(prefix + "FieldType_" + num), 0);
        const std::string storedName = PackageStoredName(fieldName);
        int found = -1;
        // The first package field of that name wins.
        for (size_t i = 0; i < fields.size() && found < 0; ++i)
            if (SameText(PackageStoredName(fields[i].Name), storedName)) found = static_cast<int>(i);

        int32_t position = -1;
        if (found < 0) {
            LogDB(3,
                  Format("Relation \"{}\"({}),  field \"{}\" not found in package", targetName, relationId, fieldName));
        } else {
            // Set before the types are compared, so a field whose type differs is still mapped
            // here, while its position below stays -1.
            Cache.PutValue(prefix + "Remap_0_" + IntToStr(found), num);
            const uint8_t packageType = fields[static_cast<size_t>(found)].FieldType;
            if (packageType == fieldType) {
                position = 0;
                // Counts the earlier package fields of the same type, which is the value's place
                // among that type. With package types 1, 2, 3, 2 and the field found at 3, one
                // type 2 field comes before it: position is 1 and Remap_2_1 becomes 3, matching
                // the second entry of the NEW and OLD lists.
                for (int i = 0; i < found; ++i)
                    if (fields[static_cast<size_t>(i)].FieldType == fieldType) ++position;
                if (fieldType == 1 || fieldType == 2)
                    Cache.PutValue(Format("{}Remap_{}_{}", prefix, fieldType, position), IntToStr(found));
            } else {
                LogDB(3, Format("Relation \"{}\"({}),  field \"{}\" type mismatch {}/{}", targetName, relationId,
                                fieldName, fieldType, packageType));
            }
        }
        // Also done for a field that is missing or of another type, with -1, so that k keeps step
        // with the target's own fields of the type.
        if (fieldType == 1 || fieldType == 2) {
            Cache.PutValue(Format("{}Remap_{}S_{}", prefix, fieldType, typeCount[fieldType]), IntToStr(position));
            ++typeCount[fieldType];
        }
    }
    // These two count the target's fields and so bound the Remap_tS_ keys; the count for type 0
    // below is the package's.
    for (int t = 1; t <= 2; ++t) Cache.PutValue(Format("{}Remap_{}_Count", prefix, t), IntToStr(typeCount[t]));
    Cache.PutValue(prefix + "Remap_0_Count", IntToStr(fields.size()));
}

}  // namespace mirro
