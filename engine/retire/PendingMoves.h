#pragma once
// TPendingMoves: a package build moves the bits of the records it has
// written from DBMASK to DBMASK_PENDING, many rows to a statement (the
// MovedToPending form of TLogRetirement: what LOG_DELETE with action type 1
// does to each row). When such a statement fails, its rows are called one by
// one through LOG_DELETE (ListElseRows), so that the failing row is the one
// logged ("Offline replication error") and raised.
//
// In the background (when the build reads the log through a connection of
// its own), each full list of rows is moved on a thread of its own while
// the build reads on; at most one list is in flight, and the next one waits
// until it is done, so the rows are moved in the order they were written and
// a failing list is called one by one before anything after it. The
// statements run in the connection's default transaction, which the caller
// has started and ends; the caller uses the connection for nothing else
// until Finish has returned (or the object is gone).
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "engine/retire/LogProcStatements.h"
#include "engine/retire/LogRetirement.h"

namespace mirro {

class TIBDatabase;
class TMirrovan;

class TPendingMoves {
public:
    TPendingMoves(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                  int32_t mask, bool background);
    // Waits for a list still in flight (its outcome is dropped: the build
    // has failed, and its transaction is not committed).
    ~TPendingMoves();
    TPendingMoves(const TPendingMoves&) = delete;
    TPendingMoves& operator=(const TPendingMoves&) = delete;

    // A record written to the package; a full list is handed over.
    void Add(int32_t seqId);
    // Moves every row added so far and waits until they are moved; raises
    // the error of a failing row.
    void Finish();

private:
    // Moves one list (at most TLogRetirement::kMaxRows rows).
    void Move(const std::vector<int32_t>& seqIds);
    // Hands the rows added so far over (in the background: after the list
    // in flight is done).
    void HandOver();
    // Waits for the list in flight; when it failed, calls its rows one by one.
    void Settle();
    // One row through LOG_DELETE; its error is logged and raised.
    void OneRow(int32_t seqId);

    TMirrovan& replicator_;
    TIBDatabase& database_;
    std::string prefix_;
    int32_t schemaId_, mask_;
    bool background_;
    TLogRetirement moves_;      // the moves of one list
    TLogProcStatements procs_;  // LOG_DELETE prepared once, for the one-by-one calls
    std::vector<int32_t> gathered_;
    std::vector<int32_t> inFlight_;
    std::future<void> work_;
};

}  // namespace mirro
