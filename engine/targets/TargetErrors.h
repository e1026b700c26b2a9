#pragma once
// The errors of a change at a database target, classified where they arise
// (the target's own work, a held statement run by the apply unit):
//   - a lost connection and a transient lock error (lock conflict, deadlock,
//     update conflict, lock time-out) pass unchanged, so that the run keeps
//     the change for the next run;
//   - so does a set-up error: the target is not ready for any change of the
//     table (no permission, an unknown table, column or procedure, a
//     read-only database or table); the run keeps the change, stops the
//     target and fails, and a run after the repair applies it;
//   - any other database error becomes EMirrovanError code 2
//     "Database error "<text>" (#<seq>) on target table "<table>". PK: <key>"
//     (ToManualLog for a relog: the change cannot even be queued; and for a
//     value that the target's column cannot take in its character set: the
//     change can never be carried).
// A value conversion error (IsValueConversionError) is a text that cannot be
// converted between character sets: of the change's own value, at the source
// (read in the connection's set) or at the target (stored in the column's).
// SourceValueError is the error of a change whose value the source could not
// give so: EMirrovanError code 2 "Source value error "<text>" (#<seq>) in
// source table "<table>". PK: <key>", ToManualLog.
#include <cstdint>
#include <exception>
#include <string>

namespace mirro {

class EIBError;
class TIBDatabase;
class TReplLogRecord;

class EMirrovanError;

bool IsTransientTargetError(const std::exception& e);
bool IsTargetSetupError(const std::exception& e);
bool IsValueConversionError(const std::exception& e);
EMirrovanError SourceValueError(const std::exception& e, const TReplLogRecord& rec);
[[noreturn]] void RaiseTargetError(const EIBError& e, int32_t seqId, const std::string& table,
                                   const std::string& keyText, bool relog, TIBDatabase* database);
// The key text of a record in error messages: its new key values for an
// insert, its old ones otherwise, joined with "|".
std::string RecordKeyText(const TReplLogRecord& rec);

}  // namespace mirro
