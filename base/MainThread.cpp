/*
 * Passes closures from any thread to the process's initial thread through one mutex-guarded deque.
 * Push appends and signals; CheckSynchronize takes the whole deque and runs it with the mutex
 * released, so a closure may queue more work. A blocked Synchronize caller shares a SyncState with
 * its Work and sleeps until the done flag in it is set.
 */
#include "base/MainThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace mirro {

namespace {

// error is written before done is set under the queue mutex, so a caller that has seen done may
// read error without the lock.
struct SyncState {
    bool done = false;
    std::exception_ptr error;
};

struct Work {
    std::function<void()> fn;
    std::shared_ptr<SyncState> sync;  // null for Queue
};

struct SyncQueue {
    std::mutex mutex;
    std::condition_variable arrived;   // main thread waits for work
    std::condition_variable finished;  // Synchronize callers wait for their work
    std::deque<Work> pending;
    std::function<void()> wake;
};

SyncQueue& TheQueue() {
    static SyncQueue* q = new SyncQueue;  // never destroyed: threads may use it during exit
    return *q;
}

void Push(Work w) {
    SyncQueue& q = TheQueue();
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.pending.push_back(std::move(w));
        // Copied under the lock and called after it is released: the hook may then call
        // SyncPending, which takes the same non-recursive mutex.
        wake = q.wake;
    }
    q.arrived.notify_all();
    if (wake) wake();
}

}  // namespace

// On Linux the initial thread's id equals the process id.
bool IsMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void Synchronize(std::function<void()> fn) {
    if (!fn) return;
    if (IsMainThread()) {
        fn();
        return;
    }
    auto state = std::make_shared<SyncState>();
    Push(Work{std::move(fn), state});
    SyncQueue& q = TheQueue();
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        // One condition serves every caller, so each wakes and checks its own flag.
        q.finished.wait(lock, [&] { return state->done; });
    }
    if (state->error) std::rethrow_exception(state->error);
}

void Queue(std::function<void()> fn) {
    if (!fn) return;
    Push(Work{std::move(fn), nullptr});
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) return false;
    SyncQueue& q = TheQueue();
    std::deque<Work> batch;
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        if (q.pending.empty() && timeoutMs > 0)
            q.arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !q.pending.empty(); });
        batch.swap(q.pending);
    }
    if (batch.empty()) return false;
    while (!batch.empty()) {
        Work w = std::move(batch.front());
        batch.pop_front();
        if (w.sync) {
            try {
                w.fn();
            } catch (...) {
                w.sync->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(q.mutex);
                w.sync->done = true;
            }
            q.finished.notify_all();
            continue;
        }
        try {
            w.fn();
        } catch (...) {
            // put the rest back in front of anything queued meanwhile, in order
            std::lock_guard<std::mutex> lock(q.mutex);
            // Taken from the back: with C, D left and E queued meanwhile, D then C go in front,
            // giving C, D, E.
            while (!batch.empty()) {
                q.pending.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            throw;
        }
    }
    return true;
}

bool SyncPending() {
    SyncQueue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return !q.pending.empty();
}

void SetWakeMainThread(std::function<void()> wake) {
    SyncQueue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.wake = std::move(wake);
}

}  // namespace mirro
