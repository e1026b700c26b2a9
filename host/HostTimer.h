#pragma once
// THostTimer: the timer component the host schedules with (the INI-change
// timer of the data module, the one-second timer of each task). Each program
// supplies its kind through a TTimerFactory; OnTimer always fires on the main
// thread, so the host's timer handlers need no locking.
//
// Contract shared by every kind: a new timer is disabled with an interval of
// 1000 ms; it fires OnTimer about every Interval milliseconds while Enabled
// and the interval is above 0; setting Interval of an enabled timer starts its
// wait anew; Timer() calls OnTimer and swallows any exception it raises.
//
// TPassiveTimer keeps the settings and fires only when Fire() is called: the
// kind for programs without an event loop of their own and for tests.
#include <cstdint>
#include <functional>
#include <memory>

namespace mirro {

class THostTimer {
public:
    using TNotifyEvent = std::function<void(THostTimer& sender)>;

    virtual ~THostTimer() = default;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual uint32_t Interval() const = 0;
    virtual void SetInterval(uint32_t value) = 0;

    TNotifyEvent OnTimer;
    // Fires OnTimer (when set); exceptions are swallowed.
    virtual void Timer();
};

class TPassiveTimer : public THostTimer {
public:
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool value) override { enabled_ = value; }
    uint32_t Interval() const override { return interval_; }
    void SetInterval(uint32_t value) override { interval_ = value; }
    // Fires OnTimer when enabled with an interval above 0.
    void Fire() {
        if (enabled_ && interval_ > 0) Timer();
    }

private:
    bool enabled_ = false;
    uint32_t interval_ = 1000;
};

using TTimerFactory = std::function<std::unique_ptr<THostTimer>()>;
std::unique_ptr<THostTimer> CreatePassiveTimer();

}  // namespace mirro
