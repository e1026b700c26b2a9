#pragma once
// TMirroService: mirrod's life around its data module (TMirroServiceModule),
// on the main thread.
//
// Start: the settings file's tasks (every "Mirrovan.Task." section) are built
// with the INI timer enabled, so that each task arms its timer (cron pattern,
// interval) and registers its event alerter; systemd hears READY=1.
//
// Loop: the main thread runs the main-thread queue (timer ticks, alerts, the
// ends of runs on threads of their own) and, once a second, the supervision:
//   - a reload, asked for by SIGHUP or found by the ten-second INI timer (the
//     settings file's text changed on disk; not with /IC:0), waits until no
//     run is in progress, starting none meanwhile, then re-reads the file and
//     rebuilds the tasks; a file that cannot be read leaves the settings in
//     use;
//   - the configuration connection and each task's source connection (held
//     for its alerter and timer) are probed every two seconds; a lost or
//     failed one is logged once and tried again after growing delays
//     (TRetryDelay), its attempts not logged, while the other tasks go on;
//     while the configuration database is away no run starts, and once it is
//     back the tasks are rebuilt;
//   - a task that runs on events runs once after its alerter is registered
//     (start, reload, reconnection): changes logged while no alert could
//     reach it do not wait for the next one.
//
// Stop (a stop signal; ProcessStop.h): no new run starts, a run in progress
// stops at its next step (its batch committed or rolled back), the tasks are
// freed with their connections; Run answers 0.
//
// The service's own lines go to the module replicator's DBLog (echoed to
// standard output unless /V: says otherwise).
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "programs/service/RetryDelay.h"
#include "programs/service/ServiceManager.h"
#include "programs/service/SettingsFileWatch.h"

namespace mirro {

class TMirroServiceModule;
class TMirrovanTask;

class TMirroService {
public:
    using TClock = std::chrono::steady_clock;

    // settingsFile: the file the INI object reads; reloadAsked: set (on any
    // thread) when the settings are to be read again.
    TMirroService(std::string settingsFile, std::atomic<bool>& reloadAsked);
    ~TMirroService();
    TMirroService(const TMirroService&) = delete;
    TMirroService& operator=(const TMirroService&) = delete;

    // Runs until a stop signal; the exit code.
    int Run();

    TMirroServiceModule& Module() { return *module_; }

private:
    void Start();
    void Stop();
    void Supervise(TClock::time_point now);
    void AskReload(const std::string& reason);
    void IniTimerTick();

    // Builds the tasks anew; reconnectConfig: the configuration connection
    // is opened anew (its settings may have changed).
    void LoadTasks(const std::string& reason, bool reconnectConfig);
    bool ConnectConfig(TClock::time_point now);
    void SuperviseConfig(TClock::time_point now, bool probe);
    void SuperviseSources(TClock::time_point now, bool probe);
    void ReconnectSource(TMirrovanTask& task, TRetryDelay& retry, TClock::time_point now);
    // The task holds its source connection for its alerter or its timer.
    bool HoldsSource(TMirrovanTask& task) const;
    // The run that follows an alerter's registration, on the main thread's
    // queue.
    void QueueEventRun(const TMirrovanTask& task);
    void UpdateRunGate();
    std::string StatusText() const;
    void Log(uint8_t channel, const std::string& text);

    std::string settingsFile_;
    std::atomic<bool>& reloadAsked_;
    std::unique_ptr<TMirroServiceModule> module_;
    TServiceManager manager_;
    TSettingsFileWatch fileWatch_;
    bool missingLogged_ = false;

    std::string reloadReason_;  // a reload waits for the runs to end
    bool configDown_ = false;
    TRetryDelay configRetry_;
    std::map<std::string, TRetryDelay> sourceRetry_;  // by task name
    TClock::time_point nextSupervision_{};
    TClock::time_point nextProbe_{};
    std::atomic<int64_t> heartbeat_{0};  // steady clock ticks of the last loop turn
};

}  // namespace mirro
