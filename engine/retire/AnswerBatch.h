#pragma once
// TAnswerBatch: the answered records of an answer package that carry no
// result text and no conflict record, retired at the source many rows to a
// statement instead of a query and a LOG_DELETE call per row.
//
// For each SEQID of the list, in the given order, one prepared EXECUTE BLOCK
// does to the log row what LOG_DELETE with action 0 ("served") does for the
// target's bits still pending there: they leave both masks, and the row is
// deleted when neither mask keeps a bit, by one UPDATE or DELETE of the row
// instead of a procedure call that reads it twice first. A row without such
// bits (gone, or never sent to the target) is only counted as skipped.
//
// The statement is one execution: when any call fails, none of the list took
// effect (the server undoes the statement), and the error is raised; the
// caller then retires the rows one by one to meet the failing row's error.
// Runs in the database's default transaction, which the caller started.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/statements/SeqIdListBlock.h"

namespace mirro {

class TIBDatabase;

class TAnswerBatch {
public:
    struct TTotals {
        int32_t Served = 0;   // the target's pending bits cleared
        int32_t Skipped = 0;  // nothing pending for the target
    };

    TAnswerBatch(TIBDatabase& database, const std::string& prefix);
    ~TAnswerBatch();
    TAnswerBatch(const TAnswerBatch&) = delete;
    TAnswerBatch& operator=(const TAnswerBatch&) = delete;

    // The most SEQIDs one call of Retire takes.
    static constexpr size_t kMaxRows = TSeqIdListBlock::kMaxRows;
    // Retires seqIds (at most kMaxRows) for the target whose bits are mask.
    TTotals Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask);

private:
    TSeqIdListBlock block_;
};

}  // namespace mirro
