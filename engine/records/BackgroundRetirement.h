#pragma once
// TBackgroundRetirement: retires batches of served changes at the source
// (LOG_DELETE, action 0, through TLogDeleteBatch) on a thread and a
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
// Start hands a batch over; Wait waits for it and answers its outcome. A
// started batch must be waited for before the next is started and before
// the object is destroyed (the destructor waits too). After its connection
// was lost the object takes no more batches (Usable answers false): the
// caller retires on its own connection for the rest of the run.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/records/LogDeleteBatch.h"

namespace mirro {

class TIBDatabase;

class TBackgroundRetirement {
public:
    struct TOutcome {
        bool Retired = false;            // the whole batch, committed
        TLogDeleteBatch::TTotals Totals;  // of the batch, when Retired
    };

    // source: the run's source connection (its name and parameters are
    // copied; it is not used from the thread).
    TBackgroundRetirement(TIBDatabase& source, std::string prefix);
    ~TBackgroundRetirement();
    TBackgroundRetirement(const TBackgroundRetirement&) = delete;
    TBackgroundRetirement& operator=(const TBackgroundRetirement&) = delete;

    // Makes the second connection, at the start of a run: so it shares the
    // fate of the run's own connection, and a source that is gone ends the
    // run where the run meets it. Without a connection the object is not
    // usable.
    void Connect();
    bool Usable() const { return usable_; }
    bool Busy() const { return busy_; }
    // Starts retiring seqIds for the target bit dbMask of schemaId; false
    // (nothing started) when the object is not usable or busy.
    bool Start(int32_t schemaId, std::vector<int32_t> seqIds, int32_t dbMask);
    // Waits for the started batch (none started: a batch not retired).
    TOutcome Wait();

private:
    void Work();
    void Retire();

    TIBDatabase& source_;
    std::string prefix_;
    std::unique_ptr<TIBDatabase> connection_;
    std::unique_ptr<TLogDeleteBatch> logDeletes_;
    bool usable_ = true;
    bool busy_ = false;  // a batch was started and not waited for (caller's thread)

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;  // a batch waits for the thread
    bool done_ = false;     // the thread finished it
    bool stop_ = false;
    int32_t schemaId_ = 0, dbMask_ = 0;
    std::vector<int32_t> seqIds_;
    TOutcome outcome_;
    bool connectionLost_ = false;  // the batch failed with the connection
};

}  // namespace mirro
