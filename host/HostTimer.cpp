/*
 * Fires timer handlers behind an exception barrier and creates the default passive timer.
 */
#include "host/HostTimer.h"

namespace mirro {

void THostTimer::Timer() {
    if (!OnTimer) return;
    try {
        OnTimer(*this);
    } catch (...) {
    }
}

std::unique_ptr<THostTimer> CreatePassiveTimer() { return std::make_unique<TPassiveTimer>(); }

}  // namespace mirro
