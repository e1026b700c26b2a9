#pragma once
// TConsoleTimer: the timer of the command-line programs (no graphical event
// loop). A thread of its own counts the interval; when it has elapsed the
// timer queues OnTimer for the main thread, which runs it when it pumps the
// main-thread queue (CheckSynchronize). One firing is queued at a time: while
// it waits for the main thread the count does not start again. A firing that
// is still queued when the timer is disabled or destroyed does nothing.
//
// Created disabled with Interval 1000 (contract of THostTimer). Setting
// Interval of an enabled timer starts its wait anew from that moment.
// Settings are made on the main thread; the destructor ends the thread.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "host/HostTimer.h"

namespace mirro {

class TConsoleTimer : public THostTimer {
public:
    TConsoleTimer();
    ~TConsoleTimer() override;
    TConsoleTimer(const TConsoleTimer&) = delete;
    TConsoleTimer& operator=(const TConsoleTimer&) = delete;

    bool Enabled() const override;
    void SetEnabled(bool value) override;
    uint32_t Interval() const override;
    void SetInterval(uint32_t value) override;

private:
    void Execute();
    void FireOnMainThread();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool enabled_ = false;
    uint32_t interval_ = 1000;
    bool restart_ = false;
    bool terminated_ = false;
    bool pending_ = false;  // a firing waits in the main-thread queue
    // Expires with the timer, so that a queued firing can tell.
    std::shared_ptr<TConsoleTimer*> alive_;
    std::thread thread_;
};

std::unique_ptr<THostTimer> CreateConsoleTimer();

}  // namespace mirro
