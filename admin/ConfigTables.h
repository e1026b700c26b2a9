#pragma once
// The six tables of the configuration database, in creation order, each with
// the column list that follows "CREATE TABLE <name> " (columns, defaults,
// nullability and primary key). Text blobs are
// "BLOB SUB_TYPE TEXT SEGMENT SIZE 80".
//
// Bits of FIELDS.OPTIONS and RELATIONS.OPTIONS are listed below; the engine and
// the manager's dialogs rely on them.
#include <array>
#include <cstdint>

namespace mirro {

struct TConfigTableDef {
    const char* word;     // table word; the name in the database is prefix + word
    const char* columns;  // "(...)" with the primary key
};

extern const std::array<TConfigTableDef, 6> kConfigTableDefs;

// DATABASES.DBTYPE
inline constexpr int32_t kDbTypeDatabase = 0;
inline constexpr int32_t kDbTypeTextFile = 1;

// SCHEMATA.SCHEMATYPE
inline constexpr int32_t kSchemaTypeReplication = 0;
inline constexpr int32_t kSchemaTypeRecordHistory = 1;

// RELATIONS.OPTIONS
inline constexpr int32_t kRelOptWipeLogOnDelete = 1 << 0;
inline constexpr int32_t kRelOptInsertUpdateMangling = 1 << 1;

// FIELDS.FIELDTYPE
inline constexpr int32_t kFieldTypePrimary = 1;
inline constexpr int32_t kFieldTypeForeign = 2;
inline constexpr int32_t kFieldTypeCommon = 3;

// FIELDS.OPTIONS
inline constexpr int32_t kFieldOptNoInsert = 1 << 0;            // do not assign for insert
inline constexpr int32_t kFieldOptNoUpdate = 1 << 1;            // do not update field
inline constexpr int32_t kFieldOptUpdateIfChanged = 1 << 2;     // only when the source changed (type 2)
inline constexpr int32_t kFieldOptConflictLeave = 1 << 3;       // UPDATE conflict: leave target value
inline constexpr int32_t kFieldOptConflictUpdate = 1 << 4;      // UPDATE conflict: update, report field conflict
inline constexpr int32_t kFieldOptConflictNoUpdate = 1 << 5;    // UPDATE conflict: no update, report conflict
inline constexpr int32_t kFieldOptDeleteConflictKeep = 1 << 8;  // DELETE conflict: do not delete

}  // namespace mirro
