#pragma once
// What a change is at a database target, decided by the run's options and
// the change's relation alone, in one place for every piece that acts on it
// (the target that does the work, the apply unit that holds statements and
// sets savepoints, the reader that reads the source):
//   Relog         queued into the target's own log (LOG_INSERT, FIELD_INSERT)
//                 instead of applied: options bit 0 without bit 4
//   Procedure     a call of the relation's stored procedure (target type 'P')
//   CheckedTable  extended conflict checking (bit 3): the target row is read
//                 first, and the change may write and undo more than once
//   PlainTable    one INSERT, UPDATE or DELETE by key; when it fails the
//                 server has undone it by itself
// Only a plain table change may have its statement held and sent later with
// others (MayHoldStatement), and only when a failed change need not be queued
// into the target's manual log at its turn (report to target, bit 2 without
// bit 4).
#include <cstdint>

namespace mirro {

class TReplLogRecord;

enum class TChangeWork { Relog, Procedure, CheckedTable, PlainTable };

TChangeWork ChangeWorkOf(const TReplLogRecord& rec, uint16_t options);
// A failed change is queued into the target's log and moved to its manual
// log (options bit 2 without bit 4).
bool ReportsToTarget(uint16_t options);
// The statement of a change of this work may be held and sent later.
bool MayHoldStatement(TChangeWork work, uint16_t options);
// A target needs the source's current row of the change: for every change
// but a delete to a table target without extended conflict checking, which
// writes no value (a relog of such a delete carries its logged old values).
bool ReadsCurrentRow(const TReplLogRecord& rec, uint16_t options);

}  // namespace mirro
