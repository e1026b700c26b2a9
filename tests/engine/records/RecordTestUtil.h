#pragma once
// Shared by the log record tests: relation cache entries made by hand, and a
// package's relation and record blocks read back into offline records the
// way a target reads them when its definition equals the source's (package
// index i feeds position i).
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "engine/Mirrovan.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogRecord.h"

namespace mirro::test {

struct CacheField {
    int32_t id, type, options;
    std::string name, target;
};

// The entries CacheRelationDefs makes for a relation (fields in FIELDID order).
inline void PutRelationDefs(TValueList& cache, const std::string& prefix, const std::string& relationName,
                            const std::vector<CacheField>& fields) {
    for (size_t n = 0; n < fields.size(); ++n) {
        const std::string i = std::to_string(n);
        cache.PutValue(prefix + "FieldId_" + i, std::to_string(fields[n].id));
        cache.PutValue(prefix + "FieldType_" + i, std::to_string(fields[n].type));
        cache.PutValue(prefix + "FieldName_" + i, fields[n].name);
        cache.PutValue(prefix + "TargetFName_" + i, fields[n].target);
        cache.PutValue(prefix + "Options_" + i, std::to_string(fields[n].options));
    }
    cache.PutValue(prefix + "RelationName", relationName);
    cache.PutValue(prefix + "TargetTName", relationName);
    cache.PutValue(prefix + "TargetType", "");
    cache.PutValue(prefix + "Options", "0");
    cache.PutValue(prefix + "Count", std::to_string(fields.size()));
}

// Reads one value list into buffer: entry k goes to position positions[k].
inline void ReadListInto(TStream& package, TReplOffRecordBuffer& buffer, bool utf8, const std::vector<int>& positions,
                         int fieldCount) {
    buffer.Reset(fieldCount);
    buffer.Utf8 = utf8;
    const uint16_t count = ReadValueListCount(package);
    for (uint16_t k = 0; k < count; ++k) {
        const int position = k < positions.size() ? positions[k] : -1;
        if (position < 0) {
            SkipPackageValue(package, utf8);
            continue;
        }
        buffer.Offsets[static_cast<size_t>(position)] = static_cast<int32_t>(buffer.Stream->Position());
        CopyPackageValue(package, *buffer.Stream, utf8);
    }
}

// Reads the record block at the package's position into a new offline record
// of relation cache prefix (the definitions must be in m.Cache); relation
// blocks before it are read and returned through relation.
inline std::unique_ptr<TReplLogRecord_Offline> ReadBackRecord(TMirrovan& m, TStream& package,
                                                              const TPackageHeader& header, const std::string& prefix,
                                                              int dialect, TRelationBlock* relation = nullptr) {
    while (PeekBlockKind(package) == kBlockRelation) {
        TRelationBlock block = ReadRelationBlock(package);
        if (relation != nullptr) *relation = block;
    }
    auto rec = std::make_unique<TReplLogRecord_Offline>(m);
    rec->CacheKey = prefix;
    rec->FieldDefs.Load(prefix, m.Cache, dialect);
    const TRecordBlock block = ReadRecordBlock(package);
    const int fieldCount = rec->FieldDefs.FieldCount();
    rec->OldKey = SplitStr(block.OldKey, block.Separator);
    rec->NewKey = SplitStr(block.NewKey, block.Separator);
    if (block.HasFieldData()) {
        std::vector<int> foreign;
        for (int n = 0; n < fieldCount; ++n)
            if (rec->FieldDefs.Order[static_cast<size_t>(n)].FieldType == 2) foreign.push_back(n);
        ReadListInto(package, rec->NewValues, block.Utf8(), foreign, fieldCount);
        ReadListInto(package, rec->OldValues, block.Utf8(), foreign, fieldCount);
    }
    if (block.HasRowData()) {
        std::vector<int> all;
        for (int n = 0; n < fieldCount; ++n) all.push_back(n);
        ReadListInto(package, rec->RecordValues, block.Utf8(), all, fieldCount);
    }
    rec->LoadPackageRecord(header, block);
    return rec;
}

}  // namespace mirro::test
