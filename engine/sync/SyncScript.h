#pragma once
// Row helpers of a relation's synchronization, shared by the database target
// and the script target.
//
// CopyChangedFields copies the source row's values into the target data set
// where they differ. Fields: every definition (types 1, 2, 3), leaving out,
// in insert mode, those with option bit 0 and, in update mode, those with
// option bit 1; a field missing in either data set is skipped. Two values are
// equal when both are null, or neither is null and their texts are equal (so
// an empty text and NULL differ). A differing field gets mark bit 0 in its
// definition's State, the target is put into edit mode (an empty data set
// starts a new row) and receives the source text (a blob or memo) or the
// source value (TIBDataSet2::SetFieldValue: an empty text stays non-null).
// Returns whether anything was assigned. Marks of other fields are left as
// they are (the caller clears them per row).
//
// The statements of the log-only mode and of the script target, on the
// source data set's current row (values by FieldToSQLLiteral, names quoted
// for dialect):
//   SyncInsertScript  INSERT INTO {t}({c},...) VALUES ({value},...);
//                     fields without option bit 0, key fields first, then
//                     types 2 and 3, each in definition order, columns and
//                     values in the same order (a field the source lacks is
//                     left out of both)
//   SyncUpdateScript  UPDATE {t} SET {c}={value},... WHERE {rowKey};
//                     every field with mark bit 0
// Without any value / assignment the statement is wrapped in "/*" and "*/".
//
// SyncInsertDump is the script target's text for the current row: the
// statement of SyncInsertScript and CR LF, except that a blob or memo column
// is written as NULL when null or holding content, and as '' when empty; each
// blob or memo with content follows as its blob comment (BlobComment.h),
// naming the row by its key fields ("({c}=<literal>)" joined with " AND "),
// so that the script player restores it byte for byte. Without values the
// statement is wrapped as above and no blob comment follows.
#include <cstdint>
#include <string>

namespace mirro {

class TIBDataSet;
class TIBDataSet2;
class TReplFieldDefs;

inline constexpr int32_t kSyncFieldChanged = 1;  // mark bit of a field the copy changed

bool CopyChangedFields(TReplFieldDefs& defs, const TIBDataSet& source, TIBDataSet2& target, bool insertMode);
std::string SyncInsertScript(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect);
std::string SyncInsertDump(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect);
std::string SyncUpdateScript(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect,
                             const std::string& rowKey);

}  // namespace mirro
