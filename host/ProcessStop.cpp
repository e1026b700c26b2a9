/*
 * Keeps one stop signal number for the whole process, where zero means that no stop was requested.
 */
#include "host/ProcessStop.h"

#include <signal.h>

#include <atomic>

namespace mirro {

namespace {

std::atomic<int> stopSignal{0};
// A signal handler may use a lock-free atomic, while one built on a lock could deadlock there.
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RequestProcessStop(int signal) {
    int none = 0;
    // Stores only over zero: after SIGTERM, a later SIGINT changes nothing.
    stopSignal.compare_exchange_strong(none, signal);
}

int ProcessStopSignal() { return stopSignal.load(); }

void ResetProcessStop() { stopSignal = 0; }

std::string SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGUSR1:
            return "SIGUSR1";
        case SIGUSR2:
            return "SIGUSR2";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace mirro
