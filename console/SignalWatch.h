#pragma once
// TSignalWatch: the signals a command-line program answers itself (SIGTERM,
// SIGINT, SIGHUP), taken by a thread of its own.
//
// The constructor blocks the signals in the calling thread, which must be the
// process's first thread before any other thread is started: every thread
// started later inherits the mask, the Firebird client library's own threads
// included. A watcher thread then takes them one by one (sigwait) and calls
// OnSignal for each, on the watcher thread. No signal handler runs at all:
// the client library installs handlers for SIGINT and SIGTERM on its first
// use that shut every connection of the process down at once, while a run
// still works with them (a crash), and it does so even when the program has
// installed a handler of its own first; a blocked signal never reaches them.
// Work that does not belong on the watcher thread is handed on by OnSignal
// (e.g. queued for the main thread); OnSignal must not raise.
//
// The destructor ends the watcher thread and restores the calling thread's
// signal mask (threads started meanwhile keep theirs).
#include <signal.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>

namespace mirro {

class TSignalWatch {
public:
    using TOnSignal = std::function<void(int signal)>;

    TSignalWatch(std::initializer_list<int> signals, TOnSignal onSignal);
    ~TSignalWatch();
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
    void Run();

    sigset_t watched_{};
    sigset_t previous_{};
    int wakeSignal_ = 0;  // sent to the watcher by the destructor
    TOnSignal onSignal_;
    std::atomic<bool> ending_{false};
    std::thread watcher_;
};

}  // namespace mirro
