#pragma once
// Texts of the per-relation triggers of a source database: the log triggers
// of a replication schema (a LOG row and FIELD rows per change) and the
// history triggers of a record-history schema (a HISTORY row and the old
// values). Pure functions of the object names, the relation's definition and
// the column types read from the source database.
//
// Storage of a logged value (the DATATYPE code of the FIELD row):
//   CHAR, VARCHAR, CSTRING                  'S': the text in the column's
//                                           character set and one zero
//                                           byte; a text holding a zero
//                                           byte 'B': its bytes
//   SMALLINT, INTEGER (scale 0)             'I': 4 bytes little-endian,
//                                           trailing zero bytes dropped
//   BIGINT, scaled NUMERIC/DECIMAL, BOOLEAN 'S': the value cast to text, so
//                                           that it is kept exactly (no
//                                           rounding, no 32-bit overflow)
//   DOUBLE PRECISION, FLOAT                 'D' through DOUBLE_TO_BLOB
//   DATE, TIME, TIMESTAMP                   'T': the 8-byte timestamp, trailing
//                                           zero bytes dropped
//   BLOB SUB_TYPE 1                         'M', the blob itself
//   other BLOB                              'B', the blob itself
//   anything else                           not logged
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/SystemObjectsText.h"

namespace mirro {

// A column as the system tables describe it.
struct TColumnType {
    std::string typeName;    // RDB$TYPES name of RDB$FIELD_TYPE: TEXT, VARYING, SHORT, LONG, INT64, ...
    int32_t length = 0;      // RDB$FIELD_LENGTH, bytes
    int32_t subType = -1;    // RDB$FIELD_SUB_TYPE, -1 when NULL
    int32_t scale = 0;       // RDB$FIELD_SCALE
    int32_t charLength = 0;  // RDB$CHARACTER_LENGTH of a text column, 0 when unknown
};

enum class TLogValueForm { None, String, Integer, ExactText, Double, Timestamp, Memo, Blob };

TLogValueForm LogValueFormOf(const TColumnType& type);
// Longest text value, in bytes, that the string conversion function of the
// library takes (its CSTRING(32765) parameter); longer columns cannot be
// logged.
inline constexpr int32_t kLogTextMaxBytes = 32765;
// The DATATYPE code of a form ('N' for None).
char LogDataCode(TLogValueForm form);
// The type word of GetLogDataType: "STRING", "INTEGER", "DOUBLE",
// "TIMESTAMP", "MEMO", "BLOB" or "NONE" (exact texts answer "STRING").
const char* LogDataTypeWord(TLogValueForm form);
// The expression that gives the FIELD.DATATYPE of a column reference that is
// not NULL: the code as a literal; for a text 'B' when it holds a zero byte.
std::string LogDataCodeExpression(TLogValueForm form, const std::string& column);
// The expression that gives the FIELD.DATA value of a column reference
// (e.g. NEW."PRICE"); empty for None. Texts, integers and date-times are
// converted by the server's built-in functions into the same bytes that the
// library's STRING_TO_BLOB, INTEGER_TO_BLOB and TIMESTAMP_TO_BLOB store (a
// library call per value costs the server several times more); doubles go
// through DOUBLE_TO_BLOB (no built-in function gives a double's bytes).
std::string LogValueExpression(const TObjectNames& names, TLogValueForm form, const std::string& column);
// Whether an update trigger compares two values of the column byte for byte
// with the server's own operators: binary blobs as they stand, text blobs
// cast to binary ones (so that neither a collation nor a character set has a
// say). Blobs of other sub-types are compared by the library's CMP_BLOBS.
bool ServerComparesBlobBytes(const TColumnType& type);
// Longest text of a value of the column inside a key text, in characters;
// -1 when the type has no bounded text (blobs, unknown types).
int32_t KeyTextLength(const TColumnType& type);

// Relation condition macros resolved for one event ("INSERT", "UPDATE",
// "DELETE"): {#CXO#}, {#CXN#}, {#IF ...#} sections; other directives vanish;
// an unclosed "{#" ends the text.
std::string ExpandConditionMacros(std::string_view event, std::string_view condition);
// 0-based offset of the body of an expanded condition: the text before it is
// its leading "DECLARE VARIABLE ...;" declarations.
std::size_t ConditionBodyStart(std::string_view condition);
// "{ctx}.{k1}||VAR$SEPARATOR||{ctx}.{k2}..." with the names quoted for the dialect.
std::string BuildKeyExpression(const TObjectNames& names, const std::vector<std::string>& keyFields,
                               std::string_view context);

struct TLoggedFieldDef {
    std::string name;  // column name in the source relation
    int32_t fieldId = 0;
    TLogValueForm form = TLogValueForm::None;
    // A blob that the update triggers compare by the server
    // (ServerComparesBlobBytes): lengths first, so that blobs of other lengths
    // are not read at all, then contents.
    bool serverComparesBytes = false;
};

struct TRelationTriggerDef {
    int32_t schemaId = 0;
    int32_t groupId = 0;
    int32_t relationId = 0;
    std::string relationName;
    bool wipeLogOnDelete = false;
    std::string condition;
    std::vector<std::string> keyFields;         // FIELDTYPE 1, in FIELDID order
    std::vector<TLoggedFieldDef> loggedFields;  // values written to FIELD
    int32_t keyLength = 255;
};

// Field statements of a log trigger: mode "NEW" (insert trigger) or "OLD"
// (delete trigger); indentation of the first level given.
std::vector<std::string> BuildFieldLogStatements(const TObjectNames& names, const TLoggedFieldDef& field,
                                                 std::string_view mode, std::string_view indent = "        ");
// Statements of an update: the old value when it matters, with the given
// indentation; with newValue also the new value.
std::vector<std::string> BuildFieldUpdateStatements(const TObjectNames& names, const TLoggedFieldDef& field,
                                                    std::string_view indent, bool newValue);

// Body of the log trigger of one event ("INSERT", "UPDATE", "DELETE").
std::string LogTriggerBody(const TObjectNames& names, const TRelationTriggerDef& relation, std::string_view event);
// Body of the history trigger of one event.
std::string HistoryTriggerBody(const TObjectNames& names, const TRelationTriggerDef& relation, std::string_view event);

// The server allows 256 contexts in one trigger: NEW, OLD and each INSERT,
// UPDATE, DELETE or SELECT of a table take one. The field statements of one
// trigger take at most kFieldContextBudget (two per field in an insert or
// delete trigger, four in an update trigger); the rest is left to the
// trigger's own statements and the relation condition. A relation with more
// logged fields gets its work split into parts: the first trigger (named by
// GetTriggerName) logs the change and the first fields and hands the SEQID of
// its log row (NULL when it logged nothing) to the part triggers through the
// transaction's context variable named like itself; part triggers, named
// TriggerPartName, fire after it (it takes the position 32766, they take
// 32767) and store the other fields.
inline constexpr int kTriggerContextLimit = 256;
inline constexpr int kFieldContextBudget = 200;
// Number of triggers that do the work of one event (1 when it fits one).
int TriggerPartCount(const TRelationTriggerDef& relation, std::string_view event, bool history);
// Name of part `part` (0 the first trigger): triggerName, then
// triggerName + "_2", "_3", ...
std::string TriggerPartName(const std::string& triggerName, int part);
// Bodies of the triggers of one event, in part order: one body, equal to
// LogTriggerBody, when the work fits one trigger.
std::vector<std::string> LogTriggerBodies(const TObjectNames& names, const TRelationTriggerDef& relation,
                                          std::string_view event, const std::string& triggerName);
std::vector<std::string> HistoryTriggerBodies(const TObjectNames& names, const TRelationTriggerDef& relation,
                                              std::string_view event, const std::string& triggerName);

// The three events in creation order.
inline constexpr const char* kTriggerEvents[3] = {"INSERT", "UPDATE", "DELETE"};

}  // namespace mirro
