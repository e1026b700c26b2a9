/*
 * Keeps a doubling, capped retry delay: Failed sets the next due time, with 32 s followed by 60,
 * and Succeeded ends the series.
 */
#include "programs/service/RetryDelay.h"

#include <algorithm>

namespace mirro {

bool TRetryDelay::Failed(TClock::time_point now) {
    const bool first = !failing_;
    delay_ = first ? kFirst : std::min(delay_ * 2, kLongest);
    failing_ = true;
    nextAttempt_ = now + delay_;
    return first;
}

bool TRetryDelay::Succeeded() {
    const bool wasFailing = failing_;
    failing_ = false;
    delay_ = std::chrono::seconds{0};
    return wasFailing;
}

}  // namespace mirro
