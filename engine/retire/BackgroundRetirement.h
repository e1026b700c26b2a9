#pragma once
// TBackgroundRetirement: retires batches of served changes at the source
// (what LOG_DELETE does with action 0, the Served form of TLogRetirement) on a thread and a
// connection of its own, while the run goes on applying the next batch.
//
// The connection is a second attachment to the source (SecondConnection.h),
// made by Connect; without it (a database the process opens itself, or one
// that cannot be opened) nothing is started and the caller retires every
// batch on its own connection.
// One batch is retired at a time, in one transaction of that connection,
// committed when every row of the batch is retired; on any error the
// transaction is rolled back, so that a batch is either retired whole or not
// at all, and the caller retires it again on its own connection, row by row
// where needed, with the logging a failure there gets. Nothing here logs.
//
// Start hands a batch over to a thread of its own; Wait waits for it and
// answers its outcome. A started batch is waited for before the next one is
// started (Start refuses while one is in flight) and when the object goes. After its connection
// was lost the object takes no more batches (Usable answers false): the
// caller retires on its own connection for the rest of the run.
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/retire/LogRetirement.h"

namespace mirro {

class TIBDatabase;

class TBackgroundRetirement {
public:
    struct TOutcome {
        bool Retired = false;  // the whole batch, committed
        TRetireTotals Totals;  // of the batch, when Retired
    };

    // source: the run's source connection (its name and parameters are
    // copied; it is not used from the thread).
    TBackgroundRetirement(TIBDatabase& source, std::string prefix);
    // Waits for a batch in flight, then closes the connection.
    ~TBackgroundRetirement();
    TBackgroundRetirement(const TBackgroundRetirement&) = delete;
    TBackgroundRetirement& operator=(const TBackgroundRetirement&) = delete;

    // Makes the second connection, at the start of a run: so it shares the
    // fate of the run's own connection, and a source that is gone ends the
    // run where the run meets it.
    void Connect();
    // Connected, and the connection not lost.
    bool Usable() const { return connection_ && !lost_; }
    // Starts retiring seqIds for the target bit dbMask of schemaId; false
    // (nothing started) when the object is not usable or a batch is in
    // flight.
    bool Start(int32_t schemaId, std::vector<int32_t> seqIds, int32_t dbMask);
    // Waits for the started batch (none started: a batch not retired).
    TOutcome Wait();

private:
    struct TResult {
        TOutcome Outcome;
        bool ConnectionLost = false;
    };
    // Runs on the thread: the batch in one transaction of the connection.
    TResult Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t dbMask);

    TIBDatabase& source_;
    std::string prefix_;
    std::unique_ptr<TIBDatabase> connection_;
    std::unique_ptr<TLogRetirement> served_;
    bool lost_ = false;
    std::future<TResult> work_;  // the batch in flight
};

}  // namespace mirro
