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
//     (ToManualLog for a relog: the change cannot even be queued).
#include <cstdint>
#include <exception>
#include <string>

namespace mirro {

class EIBError;
class TIBDatabase;
class TReplLogRecord;

bool IsTransientTargetError(const std::exception& e);
bool IsTargetSetupError(const std::exception& e);
[[noreturn]] void RaiseTargetError(const EIBError& e, int32_t seqId, const std::string& table,
                                   const std::string& keyText, bool relog, TIBDatabase* database);
// The key text of a record in error messages: its new key values for an
// insert, its old ones otherwise, joined with "|".
std::string RecordKeyText(const TReplLogRecord& rec);

}  // namespace mirro
