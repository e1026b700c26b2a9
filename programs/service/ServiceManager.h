#pragma once
// TServiceManager: what mirrod tells systemd (a unit of Type=notify) through
// libsystemd: READY=1 once the tasks are loaded, STATUS= lines, STOPPING=1
// when it begins to stop, and WATCHDOG=1 while the unit sets WatchdogSec.
// Outside systemd (no NOTIFY_SOCKET) every call does nothing, so the program
// runs the same from a shell.
//
// Watchdog: a thread of its own sends WATCHDOG=1 every half watchdog interval
// as long as Alive() answers true; Alive is called on that thread. mirrod
// answers that its main loop turned within the interval or that a run is in
// progress (a run on the main thread holds the loop for its length, which the
// task's maximum run time bounds, not the watchdog).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mirro {

class TServiceManager {
public:
    TServiceManager() = default;
    ~TServiceManager();
    TServiceManager(const TServiceManager&) = delete;
    TServiceManager& operator=(const TServiceManager&) = delete;

    void Ready(const std::string& status);
    void Status(const std::string& status);
    void Stopping();

    // The watchdog interval the unit asks for (0 when none).
    std::chrono::microseconds WatchdogInterval() const;
    // Starts the watchdog thread when the unit asks for one.
    void StartWatchdog(std::function<bool()> alive);

private:
    void Notify(const std::string& state);
    void StopWatchdog();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread watchdog_;
};

}  // namespace mirro
