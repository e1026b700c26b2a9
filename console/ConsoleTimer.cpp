/*
 * Measures the interval on a private thread and passes each firing to the main thread through its
 * queue. The setters and FireOnMainThread change the flags under mutex_ and then notify wake_, on
 * which Execute sleeps.
 */
#include "console/ConsoleTimer.h"

#include <chrono>

#include "base/MainThread.h"

namespace mirro {

TConsoleTimer::TConsoleTimer() : alive_(std::make_shared<TConsoleTimer*>(this)) {
    thread_ = std::thread([this] { Execute(); });
}

TConsoleTimer::~TConsoleTimer() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        terminated_ = true;
    }
    wake_.notify_all();
    // The thread reads alive_, so it must have ended before alive_ is reset.
    if (thread_.joinable()) thread_.join();
    alive_.reset();
}

bool TConsoleTimer::Enabled() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return enabled_;
}

void TConsoleTimer::SetEnabled(bool value) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (value == enabled_) return;
        // Disabling and quickly re-enabling could look like no change to the waiting thread;
        // restart_ makes it abandon the old deadline.
        if (value) restart_ = true;
        enabled_ = value;
    }
    wake_.notify_all();
}

uint32_t TConsoleTimer::Interval() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return interval_;
}

void TConsoleTimer::SetInterval(uint32_t value) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (value == interval_) return;
        interval_ = value;
        if (enabled_) restart_ = true;
    }
    wake_.notify_all();
}

void TConsoleTimer::Execute() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!terminated_) {
        restart_ = false;
        if (!enabled_ || interval_ == 0 || pending_) {
            wake_.wait(lock, [this] { return terminated_ || restart_ || (enabled_ && interval_ > 0 && !pending_); });
            continue;
        }
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
        const bool interrupted = wake_.wait_until(lock, due, [this] { return terminated_ || restart_ || !enabled_; });
        // The loop computes a new deadline: an interval cut from 1000 to 200 after 900 ms fires at
        // about 1100 ms.
        if (interrupted) continue;
        pending_ = true;
        std::weak_ptr<TConsoleTimer*> alive = alive_;
        // mutex_ is held here and FireOnMainThread locks it, so the closure must run later, never
        // inside Queue.
        Queue([alive] {
            if (auto timer = alive.lock()) (*timer)->FireOnMainThread();
        });
    }
}

void TConsoleTimer::FireOnMainThread() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        pending_ = false;
        if (!enabled_) {
            wake_.notify_all();
            return;
        }
    }
    wake_.notify_all();
    // Called with mutex_ released, so the handler may change Enabled or Interval. Counting has
    // already resumed by then.
    Timer();
}

std::unique_ptr<THostTimer> CreateConsoleTimer() { return std::make_unique<TConsoleTimer>(); }

}  // namespace mirro
