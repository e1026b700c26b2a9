/*
 * Sorts a change by option bits and target type; the tests run in order of precedence, so the
 * first match decides.
 */
#include "engine/targets/ChangeWork.h"

#include "engine/records/ReplLogRecord.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

TChangeWork ChangeWorkOf(const TReplLogRecord& rec, uint16_t options) {
    // Tested before the target type: a procedure's change that is to be relogged is queued, not
    // called. Likewise 'P' below wins over extended conflict checking.
    if ((options & kReplRelog) != 0 && (options & kReplOnlineTarget) == 0) return TChangeWork::Relog;
    if (rec.FieldDefs.TargetType == 'P') return TChangeWork::Procedure;
    if ((options & kReplExtendedConflicts) != 0) return TChangeWork::CheckedTable;
    return TChangeWork::PlainTable;
}

bool ReportsToTarget(uint16_t options) {
    return (options & kReplReportToTarget) != 0 && (options & kReplOnlineTarget) == 0;
}

bool MayHoldStatement(TChangeWork work, uint16_t options) {
    return work == TChangeWork::PlainTable && !ReportsToTarget(options);
}

bool ReadsCurrentRow(const TReplLogRecord& rec, uint16_t options) {
    return !(rec.ReplType == 'D' && rec.FieldDefs.TargetType != 'P' && (options & kReplExtendedConflicts) == 0);
}

}  // namespace mirro
