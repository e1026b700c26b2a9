/*
 * Retires served changes on a second connection and a thread of its own while the caller works on.
 * After Connect, Start and Wait alternate: Start stores a batch under the mutex and sets pending_,
 * Work takes it and runs Retire without the lock, and Wait collects the outcome once done_ is set.
 * busy_ and usable_ are touched by the caller's side alone and so need no lock.
 */
#include "engine/records/BackgroundRetirement.h"

#include <algorithm>

#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/SecondConnection.h"
#include "engine/ServerGuards.h"

namespace mirro {

TBackgroundRetirement::TBackgroundRetirement(TIBDatabase& source, std::string prefix)
    : source_(source), prefix_(std::move(prefix)) {}

TBackgroundRetirement::~TBackgroundRetirement() {
    if (busy_) Wait();
    if (thread_.joinable()) {
        {
            // Set under the mutex, so that the change cannot fall between the thread's test of its
            // condition and its going to sleep, which would make join wait for ever.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Built on connection_, so it goes before the connection is closed; the thread has ended and
    // uses neither.
    logDeletes_.reset();
    if (connection_) {
        try {
            connection_->Close();
        } catch (...) {
            connection_->ForceClose();
        }
    }
}

void TBackgroundRetirement::Connect() {
    if (connection_ || !usable_) return;
    // Stays false on every early return below, which also keeps a later Connect from trying again.
    usable_ = false;
    std::unique_ptr<TIBDatabase> connection = OpenSecondConnection(source_);
    if (!connection) return;
    try {
        // Its transactions wait for locks as the run's own do.
        connection->ResetDefaultTransaction(source_.DefaultTransaction().Params());
        logDeletes_ = std::make_unique<TLogDeleteBatch>(*connection, prefix_);
        connection_ = std::move(connection);
        // Started last, because Retire uses connection_ and logDeletes_ without a lock.
        thread_ = std::thread([this] { Work(); });
    } catch (const std::exception&) {
        return;
    }
    usable_ = true;
}

bool TBackgroundRetirement::Start(int32_t schemaId, std::vector<int32_t> seqIds, int32_t dbMask) {
    if (busy_ || !usable_ || !connection_) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        schemaId_ = schemaId;
        dbMask_ = dbMask;
        seqIds_ = std::move(seqIds);
        outcome_ = TOutcome();
        pending_ = true;
        done_ = false;
    }
    busy_ = true;
    changed_.notify_all();
    return true;
}

TBackgroundRetirement::TOutcome TBackgroundRetirement::Wait() {
    if (!busy_) return TOutcome();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    busy_ = false;
    done_ = false;
    if (connectionLost_) usable_ = false;
    return outcome_;
}

void TBackgroundRetirement::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stop_; });
        // Testing pending_ rather than stop_ means that a batch already handed over is still
        // retired before the thread ends.
        if (!pending_) return;
        pending_ = false;
        // The batch's data is only touched by this thread until done_.
        lock.unlock();
        Retire();
        lock.lock();
        done_ = true;
        changed_.notify_all();
    }
}

void TBackgroundRetirement::Retire() {
    TOutcome outcome;
    bool lost = false;
    TIBTransaction& transaction = connection_->DefaultTransaction();
    try {
        transaction.StartTransaction();
        // Slices of at most kMaxRows share one transaction: were the limit 500, 1200 numbers would
        // go as 500, 500 and 200 and be committed together.
        for (size_t first = 0; first < seqIds_.size(); first += TLogDeleteBatch::kMaxRows) {
            const size_t last = std::min(seqIds_.size(), first + TLogDeleteBatch::kMaxRows);
            const TLogDeleteBatch::TTotals part = logDeletes_->Serve(
                schemaId_,
                std::vector<int32_t>(seqIds_.begin() + static_cast<std::ptrdiff_t>(first),
                                     seqIds_.begin() + static_cast<std::ptrdiff_t>(last)),
                dbMask_);
            outcome.Totals.LogUpdated += part.LogUpdated;
            outcome.Totals.LogDeleted += part.LogDeleted;
            outcome.Totals.ManUpdated += part.ManUpdated;
            outcome.Totals.ManInserted += part.ManInserted;
        }
        transaction.Commit();
        outcome.Retired = true;
    } catch (const std::exception& e) {
        // Not retired: the caller retires the batch on its own connection.
        lost = IsConnectionLost(e, connection_.get());
        try {
            if (!lost && transaction.InTransaction()) transaction.Rollback();
        } catch (const std::exception&) {
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failure the totals may still count slices that were not committed; Retired is false
    // then.
    outcome_ = outcome;
    connectionLost_ = lost;
}

}  // namespace mirro
