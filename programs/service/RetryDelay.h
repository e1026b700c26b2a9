#pragma once
// TRetryDelay: when a connection that keeps failing is tried again. After a
// failure the next attempt is due 1 s later, then 2, 4, 8, ... s, at most
// 60 s apart; a success starts the series anew. Failed answers whether the
// failure is the first of a series, the one worth a line in the log.
#include <chrono>

namespace mirro {

class TRetryDelay {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kLongest{60};

    bool Failing() const { return failing_; }
    bool Due(TClock::time_point now) const { return !failing_ || now >= nextAttempt_; }
    std::chrono::seconds Delay() const { return delay_; }

    // A failed attempt; true for the first of a series.
    bool Failed(TClock::time_point now);
    // A successful attempt; answers whether attempts had failed before.
    bool Succeeded();

private:
    bool failing_ = false;
    std::chrono::seconds delay_{0};
    TClock::time_point nextAttempt_{};
};

}  // namespace mirro
