#pragma once
// What a synchronization run hands a target for one relation (TSyncRecord)
// and what the target counts while it synchronizes it (TSyncCounters).
#include <cstdint>
#include <string>

namespace mirro {

// Action flags of a relation's synchronization.
inline constexpr int32_t kSyncUpdate = 1;        // update rows that differ
inline constexpr int32_t kSyncInsertDelete = 2;  // insert missing / delete surplus rows
inline constexpr int32_t kSyncWalkTarget = 4;    // walk the target table instead of the source
inline constexpr int32_t kSyncLogOnly = 8;       // only log the statements

struct TSyncAction {
    int32_t Action = 0;    // the flags above
    std::string WhereSrc;  // condition on the source, variables expanded
    std::string WhereTgt;  // condition on the target, variables expanded
};

// One relation to synchronize against one target.
struct TSyncRecord {
    int32_t SchemaId = 0, GroupId = 0;
    int32_t SourceDBId = 0;
    int32_t DBId = 0;
    int32_t RelationId = 0;
    std::string DBName;
    std::string RelationName;
    int32_t WalkedSides = 0;  // bits 0 and 1, the run's totals only
    TSyncAction Action;
};

struct TSyncCounters {
    int32_t Walked = 0;  // rows of the walked table handled
    int32_t Inserted = 0;
    int32_t Updated = 0;
    int32_t Deleted = 0;
    int32_t Errors = 0;      // errors that are no database errors
    int32_t DbErrors = 0;    // database errors, logged and skipped
    int64_t StartTicks = 0;  // kept by the caller
};

}  // namespace mirro
