#pragma once
// TLogDeleteBatch: LOG_DELETE with one action type (0 "served" unless told
// otherwise; no description, no conflict record) for many log rows of one
// target in one statement, instead of one call per row. The SEQIDs travel as one comma-separated parameter of
// a prepared EXECUTE BLOCK that calls the procedure for each of them in the
// given order and adds up what the calls answered. For action type 0 the
// block does what LOG_DELETE does to each row itself, with the server's own
// bit functions, and counts the same RESULTs.
//
// The statement is one execution: when any call fails, none of the list took
// effect (the server undoes the statement), and the error is raised; the
// caller may then make the calls one by one to find the failing row.
// Runs in the database's default transaction, which the caller started.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/statements/SeqIdListBlock.h"

namespace mirro {

class TIBDatabase;

class TLogDeleteBatch {
public:
    // The calls' RESULTs added up: low four bits 1 = log row updated,
    // 2 = deleted; high four bits 1 = manual-log row updated, 2 = inserted.
    struct TTotals {
        int32_t LogUpdated = 0, LogDeleted = 0, ManUpdated = 0, ManInserted = 0;
    };

    // actionType: the ACTIONTYPE of every call (1: the rows' bits move to
    // DBMASK_PENDING, as for an offline package).
    TLogDeleteBatch(TIBDatabase& database, const std::string& prefix, int32_t actionType = 0);
    ~TLogDeleteBatch();
    TLogDeleteBatch(const TLogDeleteBatch&) = delete;
    TLogDeleteBatch& operator=(const TLogDeleteBatch&) = delete;

    // The most SEQIDs one call of Serve takes.
    static constexpr size_t kMaxRows = TSeqIdListBlock::kMaxRows;
    // LOG_DELETE(schemaId, seqId, dbMask, actionType, NULL, NULL) for each of
    // seqIds (at most kMaxRows).
    TTotals Serve(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t dbMask);
    // The same for any number of seqIds, kMaxRows to a statement, in order;
    // the totals of all of them.
    TTotals ServeAll(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t dbMask);

private:
    TSeqIdListBlock block_;
};

}  // namespace mirro
