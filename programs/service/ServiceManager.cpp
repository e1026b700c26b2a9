/*
 * Turns service states into sd_notify texts, each sent through Notify. The watchdog thread and
 * StopWatchdog share ending_ under mutex_. The destructor stops and joins that thread before the
 * members it uses go away.
 */
#include "programs/service/ServiceManager.h"

#include <systemd/sd-daemon.h>

namespace mirro {

TServiceManager::~TServiceManager() { StopWatchdog(); }

void TServiceManager::Notify(const std::string& state) { sd_notify(0, state.c_str()); }

void TServiceManager::Ready(const std::string& status) { Notify("READY=1\nSTATUS=" + status); }

void TServiceManager::Status(const std::string& status) { Notify("STATUS=" + status); }

void TServiceManager::Stopping() { Notify("STOPPING=1\nSTATUS=Stopping"); }

std::chrono::microseconds TServiceManager::WatchdogInterval() const {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds{0};
    return std::chrono::microseconds{usec};
}

void TServiceManager::StartWatchdog(std::function<bool()> alive) {
    const std::chrono::microseconds interval = WatchdogInterval();
    if (interval.count() == 0 || watchdog_.joinable()) return;
    watchdog_ = std::thread([this, interval, alive = std::move(alive)] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ending_) {
            // A false answer sends no ping but keeps the loop going, so a later true answer
            // resumes them.
            if (alive()) Notify("WATCHDOG=1");
            // An interval of 30,000,000 microseconds gives a turn every 15 seconds. The wait
            // releases mutex_, which lets StopWatchdog set ending_ and cut it short.
            wake_.wait_for(lock, interval / 2, [this] { return ending_; });
        }
    });
}

void TServiceManager::StopWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace mirro
