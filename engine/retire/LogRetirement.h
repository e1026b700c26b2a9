#pragma once
// What LOG_DELETE does to a target's bits of the log rows, in every form the
// runs use, many rows to a statement (TLogRetirement), and the one way a
// list falls back to one row at a time (ListElseRows).
//
// A log row carries the targets still to be served in DBMASK and the targets
// that were sent it in a package not yet answered in DBMASK_PENDING; a row
// left with neither is deleted (its FIELD rows go with it). LOG_DELETE
// (TMirrovan::CallLogDelete, LogProcCalls.cpp) does that for one row; the
// forms below do the same for a list of SEQIDs of one schema in one prepared
// EXECUTE BLOCK (TSeqIdListBlock), with the server's own bit functions
// instead of the procedure's calls of the UDF library and its reads of the
// row (about 24 µs a row served and 13 µs a row moved, against 75-110 µs a
// LOG_DELETE call):
//   Served         LOG_DELETE(action 0) for the target's bits: they leave
//                  both masks (the online run, a committed batch);
//   Answered       LOG_DELETE(action 0) for the target's bits still pending
//                  in the row (an answer package): a row without such bits
//                  (gone, or never sent to the target) is only counted as
//                  skipped;
//   MovedToPending LOG_DELETE(action 1): the target's bits move from DBMASK
//                  to DBMASK_PENDING (a package build, the rows written);
//                  a row with neither mask set is deleted.
// Each answers the totals of the RESULTs LOG_DELETE would answer for the
// rows (log rows updated, log rows deleted; the forms never touch the manual
// log) and the rows skipped. Rows with a description or a conflict record
// (a change that failed, to the manual log) always go through LOG_DELETE.
// The twin tests (tests/engine/LogMaskTwins.h) are the contract: every form
// leaves each row as LOG_DELETE leaves its twin.
//
// A form's statement is one execution: when any row fails, none of the list
// took effect (the server undoes the statement) and the error is raised.
// ListElseRows then retires the rows one by one, so that the failing row
// meets its own error. Statements run in the database's default
// transaction, which the caller started.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/statements/SeqIdListBlock.h"

namespace mirro {

class TIBDatabase;

// LOG_DELETE's RESULTs added up: low four bits 1 = log row updated, 2 =
// deleted; high four bits 1 = manual-log row updated, 2 = inserted. Skipped:
// rows an answer found nothing pending in.
struct TRetireTotals {
    int32_t LogUpdated = 0, LogDeleted = 0, ManUpdated = 0, ManInserted = 0, Skipped = 0;

    // One RESULT of LOG_DELETE.
    void AddResult(uint8_t result);
    TRetireTotals& operator+=(const TRetireTotals& other);
};

class TLogRetirement {
public:
    enum class TForm { Served, Answered, MovedToPending };

    // The most SEQIDs one call of Retire takes.
    static constexpr size_t kMaxRows = TSeqIdListBlock::kMaxRows;

    TLogRetirement(TIBDatabase& database, const std::string& prefix, TForm form);
    ~TLogRetirement();
    TLogRetirement(const TLogRetirement&) = delete;
    TLogRetirement& operator=(const TLogRetirement&) = delete;

    // The form for seqIds (at most kMaxRows) of schemaId and the target's
    // bits mask, in the given order.
    TRetireTotals Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask);
    // The same for any number of seqIds, kMaxRows to a statement, in order.
    TRetireTotals RetireAll(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask);

private:
    TSeqIdListBlock block_;
};

// Works through rows count rows as one list (list, a statement over all of
// them); when the list fails, row by row (row(i) for i from 0, in order), so
// that a failing row meets its own error. An error of the list for which
// fatal answers true ends the work as it is (a connection the run cannot go
// on without). The rows' own errors pass from row to the caller.
void ListElseRows(size_t count, const std::function<void()>& list, const std::function<void(size_t)>& row,
                  const std::function<bool(const std::exception&)>& fatal = {});

}  // namespace mirro
