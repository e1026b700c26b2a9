#pragma once
// Statement texts that read the log rows of a run (an online run, a package
// build) and their logged values straight from the LOG and FIELD tables, in
// the order and with the rows LOG2 and FIELD2 give them: LOG2(schemaId,
// groupId) answers the LOG rows of that schema and group (0: every one) by
// SCHEMAID, GROUPID, SEQID, and FIELD2 a row's FIELD rows by MODE, FIELDID.
// Reading the tables saves the procedures' work per row (LOG2 looks up the
// relation's CONFIG row, FIELD2 is executed once per log row).
#include <cstdint>
#include <string>

#include "engine/EngineText.h"

namespace mirro {

// The log rows a run reads: those of the schemas and groups listed (an
// empty list: every one), with a target bit in DBMASK, or (WithoutBits) every
// row, as LOG2 answers them.
struct TLogScope {
    TIntegerOpenArray SchemaIds, GroupIds;
    bool WithoutBits = false;

    // The rows of LOG2(schemaId, groupId) whose DBMASK is not 0 (0: every
    // schema or group).
    static TLogScope Of(int32_t schemaId, int32_t groupId);
};

// The condition on the log rows of scope (of the LOG table aliased alias)
// whose DBMASK has a bit of mask.
std::string LogRowsCondition(const std::string& alias, const TLogScope& scope, int32_t mask);
// LOG2's order of its rows, for the table aliased alias.
std::string LogRowsOrder(const std::string& alias);

// A select of the log rows of scope with LOG2's columns: the LOG row's
// columns, and SEPARATOR and RELATIONNAME of the relation's CONFIG row (NULL
// without one); in LOG2's order, or with stampOrder by STAMP (rows of one
// stamp in LOG2's order).
std::string LogRowsSelect(int dialect, const std::string& prefix, const TLogScope& scope, bool stampOrder = false);

// The longest text value (in bytes, with its closing zero byte) that the
// field rows carry themselves.
inline constexpr int kInlineTextBytes = 1024;
// The column that tells whether a field row carries its value (1) or not (0:
// a text longer than kInlineTextBytes, or a text row without data).
inline constexpr const char* kWholeValueColumn = "MIRRO$WHOLE";
// The column with the GROUPID of the field row's log row.
inline constexpr const char* kGroupIdColumn = "MIRRO$GROUPID";

// An EXECUTE BLOCK that answers the FIELD2 rows of every log row of
// LogRowsCondition(scope, mask), in the log's order: the columns of FIELD2
// (SCHEMAID, SEQID, MODE, FIELDID, DATATYPE, DATA_N, DATA_B, DATA_M, DATA_I,
// DATA_D, DATA_T, DATA_S) with the values FIELD2 gives them (DATA_I, DATA_D
// and DATA_T through the same conversion functions; DATA_S, a text's bytes
// up to the first zero byte as BLOB_TO_STRING reads it, for a text within
// kInlineTextBytes only), then kWholeValueColumn and kGroupIdColumn. For a
// blob ('B') or memo ('M') of at most kInlineTextBytes, DATA_S carries all
// of its bytes too (NULL for a longer or a null one).
std::string FieldRowsBlock(int dialect, const std::string& prefix, const TLogScope& scope, int32_t mask);

}  // namespace mirro
