/*
 * Delivers database events to OnEventAlert on a worker thread. Names are split into blocks, each
 * with its own outstanding request; the client library answers through Callback, which stores the
 * result and wakes Run. Run computes the counts, calls the handler and queues the block again,
 * because one request yields one answer. mutex_ guards stopping_ and the queued and signaled
 * flags, and is released around handler and library calls. Stop ends the worker first, then
 * cancels requests, then frees the blocks.
 */
#include "db/IBEvents.h"

#include <algorithm>
#include <cstring>

#include "db/IBDatabase.h"
#include "db/IBError.h"

namespace mirro {

// One isc_event_block request: up to 15 names, the event and result buffers.
struct TIBEvents::Block {
    TIBEvents* owner = nullptr;
    std::vector<std::string> names;
    ISC_UCHAR* eventBuffer = nullptr;
    ISC_UCHAR* resultBuffer = nullptr;
    short length = 0;
    ISC_LONG id = 0;
    bool queued = false;
    bool signaled = false;  // the server answered; counts wait in resultBuffer
    // The first answer to a block sets the starting counts and is not reported as an alert.
    bool first = true;

    ~Block() {
        if (eventBuffer) isc_free(reinterpret_cast<ISC_SCHAR*>(eventBuffer));
        if (resultBuffer) isc_free(reinterpret_cast<ISC_SCHAR*>(resultBuffer));
    }
};

TIBEvents::TIBEvents(TIBDatabase* database) { SetDatabase(database); }

TIBEvents::~TIBEvents() {
    // (Destroying the alerter from its own handler cannot join the thread and ends the process.)
    Stop(database_ && database_->Connected());
    if (database_) database_->RemoveClient(this);
}

void TIBEvents::SetDatabase(TIBDatabase* database) {
    if (database == database_) return;
    // Unregistering comes before database_ changes, since Stop cancels the requests through the
    // old database's handle.
    if (registered_) UnRegisterEvents();
    if (database_) database_->RemoveClient(this);
    database_ = database;
    if (database_) database_->AddClient(this);
}

void TIBEvents::SetEvents(const std::vector<std::string>& names) {
    if (registered_) throw EIBClientError("Cannot change the events while they are registered");
    events_ = names;
}

void TIBEvents::AddEvent(const std::string& name) {
    if (registered_) throw EIBClientError("Cannot change the events while they are registered");
    events_.push_back(name);
}

void TIBEvents::ClearEvents() {
    if (registered_) throw EIBClientError("Cannot change the events while they are registered");
    events_.clear();
}

// Called by the client library, possibly on its own thread, so it just copies and signals. A call
// without data carries no counts and is not passed on. queued is cleared even then, which tells
// Stop there is nothing left to cancel for this block.
void TIBEvents::Callback(void* arg, ISC_USHORT length, const ISC_UCHAR* updated) {
    auto* block = static_cast<Block*>(arg);
    TIBEvents* self = block->owner;
    std::lock_guard<std::mutex> lock(self->mutex_);
    block->queued = false;
    if (self->stopping_ || !updated || length == 0) return;
    std::memcpy(block->resultBuffer, updated, std::min<size_t>(length, static_cast<size_t>(block->length)));
    block->signaled = true;
    self->wake_.notify_all();
}

void TIBEvents::Queue(Block& block) {
    TStatusVector status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the request goes out, because the answer can arrive before isc_que_events
        // returns and a later assignment would overwrite the callback's false. The lock is
        // released first, since the callback takes the same mutex.
        block.queued = true;
    }
    isc_que_events(status.get(), database_->Handle(), &block.id, block.length, block.eventBuffer, &TIBEvents::Callback,
                   &block);
    if (status.Failed()) {
        std::lock_guard<std::mutex> lock(mutex_);
        block.queued = false;
    }
    status.Check();
}

void TIBEvents::RegisterEvents() {
    if (registered_) return;
    if (!database_) throw EIBClientError("Event alerter has no database");
    database_->CheckActive();
    if (events_.empty()) throw EIBClientError("No events to register");
    for (const auto& name : events_)
        if (name.empty() || name.size() > 255) throw EIBClientError("Invalid event name \"" + name + "\"");

    stopping_ = false;
    blocks_.clear();
    // With 15 names per block, 32 events give blocks of 15, 15 and 2.
    for (size_t start = 0; start < events_.size(); start += kMaxEventsPerBlock) {
        auto block = std::make_unique<Block>();
        block->owner = this;
        size_t end = std::min(events_.size(), start + kMaxEventsPerBlock);
        block->names.assign(events_.begin() + static_cast<long>(start), events_.begin() + static_cast<long>(end));
        // The library call takes separate name arguments, so unused places are passed as null and
        // the count says how many are real.
        const char* n[kMaxEventsPerBlock] = {};
        for (size_t i = 0; i < block->names.size(); ++i) n[i] = block->names[i].c_str();
        block->length = static_cast<short>(isc_event_block(
            &block->eventBuffer, &block->resultBuffer, static_cast<ISC_USHORT>(block->names.size()), n[0], n[1], n[2],
            n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14]));
        if (!block->eventBuffer || !block->resultBuffer) throw EIBClientError("Cannot allocate an event block");
        blocks_.push_back(std::move(block));
    }
    try {
        for (auto& block : blocks_) Queue(*block);
    } catch (...) {
        // Some blocks may already be queued when a later one fails; these are cancelled before
        // their memory goes.
        Stop(true);
        throw;
    }
    registered_ = true;
    // An answer that arrives before the thread starts is not lost: signaled stays set and Run
    // tests it before waiting.
    worker_ = std::thread([this] { Run(); });
}

void TIBEvents::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] {
            return stopping_ || std::any_of(blocks_.begin(), blocks_.end(), [](const auto& b) { return b->signaled; });
        });
        if (stopping_) return;
        for (auto& block : blocks_) {
            if (!block->signaled) continue;
            block->signaled = false;
            ISC_ULONG counts[kMaxEventsPerBlock] = {};
            // Yields the increase per name since the last answer and moves eventBuffer on to the
            // new totals, so the next request waits for changes after these.
            isc_event_counts(counts, block->length, block->eventBuffer, block->resultBuffer);
            const bool first = block->first;
            block->first = false;
            // The handler may take long and Queue locks the mutex itself, so neither may run under
            // this lock. blocks_ stays valid meanwhile because Stop joins this thread before
            // clearing it.
            lock.unlock();
            if (!first && OnEventAlert) {
                for (size_t i = 0; i < block->names.size(); ++i) {
                    if (counts[i] == 0) continue;
                    try {
                        OnEventAlert(block->names[i], static_cast<long>(counts[i]));
                    } catch (...) {
                        // A failing handler must not end the delivery thread (nor the process).
                    }
                }
            }
            bool requeue;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                requeue = !stopping_;
            }
            if (requeue) {
                try {
                    Queue(*block);
                } catch (const EIBError&) {
                    // The connection is gone; the database's close cancels the rest.
                }
            }
            lock.lock();
            if (stopping_) return;
        }
    }
}

// Also cleans up after a failed registration, when no worker exists to join. The alert handler
// cannot call it, as the worker would be joining itself.
void TIBEvents::Stop(bool cancel) {
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id())
        throw EIBClientError("Events cannot be unregistered from the alert handler");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // After the join nothing can queue a block again, so the queued flags read below can only go
    // from true to false.
    if (worker_.joinable()) worker_.join();
    for (auto& block : blocks_) {
        bool queued;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued = block->queued;
        }
        if (queued && cancel && database_ && database_->Connected()) {
            TStatusVector status;
            isc_cancel_events(status.get(), database_->Handle(), &block->id);
        }
    }
    {
        // A callback that is running right now finishes before the blocks go.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    blocks_.clear();
    registered_ = false;
}

void TIBEvents::UnRegisterEvents() {
    // Blocks without registration remain when RegisterEvents raised while building them.
    if (!registered_ && blocks_.empty()) return;
    Stop(true);
}

void TIBEvents::BeforeDatabaseDisconnect(bool force) {
    // Cancelled even on a dead connection (errors are ignored), so that the
    // client library forgets our callbacks before the blocks are freed.
    (void)force;
    if (registered_ || !blocks_.empty()) Stop(true);
}

void TIBEvents::DatabaseDestroyed() {
    // Passes false because the database is going away and its handle must not be used; the worker
    // is still joined and the blocks freed.
    if (registered_ || !blocks_.empty()) Stop(false);
    database_ = nullptr;
}

}  // namespace mirro
