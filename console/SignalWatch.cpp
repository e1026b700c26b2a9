/*
 * Takes chosen signals on a dedicated thread with sigwait, so the callback runs as ordinary code,
 * not inside a signal handler.
 */
#include "console/SignalWatch.h"

#include <pthread.h>

namespace mirro {

TSignalWatch::TSignalWatch(std::initializer_list<int> signals, TOnSignal onSignal) : onSignal_(std::move(onSignal)) {
    sigemptyset(&watched_);
    for (int signal : signals) sigaddset(&watched_, signal);
    wakeSignal_ = signals.size() > 0 ? *signals.begin() : SIGHUP;
    // Blocked before the thread starts, because a new thread inherits the mask and sigwait needs
    // its signals blocked.
    pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
    watcher_ = std::thread([this] { Run(); });
}

TSignalWatch::~TSignalWatch() {
    ending_ = true;
    // Wakes sigwait; ending_ is already set, so Run returns without calling onSignal_.
    pthread_kill(watcher_.native_handle(), wakeSignal_);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void TSignalWatch::Run() {
    for (;;) {
        int signal = 0;
        if (sigwait(&watched_, &signal) != 0) continue;
        if (ending_) return;
        if (!onSignal_) continue;
        try {
            onSignal_(signal);
        } catch (...) {
            // The watcher goes on: a later signal still has to be taken.
        }
    }
}

}  // namespace mirro
