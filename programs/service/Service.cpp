/*
 * Runs the main loop of mirrod: it drains the main-thread queue, turns the reload flag into a
 * pending reload and, about once a second, supervises. Supervise either carries out a pending
 * reload or checks the configuration connection and then the sources. LoadTasks is the shared way
 * to rebuild the tasks, at start, on a reload and when the configuration database returns. The
 * state that ties this together is reloadReason_ and configDown_: UpdateRunGate folds them into
 * the module's ReloadPending, so code that changes either must call it afterwards.
 */
#include "programs/service/Service.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/Format.h"
#include "base/MainThread.h"
#include "db/AttachmentPool.h"
#include "db/IBDatabase.h"
#include "host/ConfigIni.h"
#include "host/HostTimer.h"
#include "host/MirrovanTask.h"
#include "host/ProcessStop.h"
#include "host/TaskKeys.h"
#include "programs/service/ServiceModule.h"

namespace mirro {

namespace {

constexpr int kLoopWaitMs = 200;
constexpr std::chrono::seconds kSupervisionEvery{1};
constexpr std::chrono::seconds kProbeEvery{2};

const char* TypeText(int32_t type) {
    switch (type) {
        case rtOnline:
            return "online";
        case rtOfflineSource:
            return "offline-src";
        case rtOfflineTarget:
            return "offline-tgt";
        case rtOnlineTarget:
            return "online-tgt";
        case rtSynchronization:
            return "synchronization";
        default:
            return "no valid type";
    }
}

// One line on what a task does and when.
std::string TaskSummary(TMirrovanTask& task) {
    std::string text = Format("Task \"{}\": {}", task.TaskName, TypeText(task.ReplType));
    // Synchronization tasks do not run on events, whatever ReplOnEvent says; HoldsSource and
    // QueueEventRun apply the same test.
    const bool onEvent = task.ReplOnEvent && task.ReplType != rtSynchronization;
    if (onEvent) text += Format(", on event \"{}\"", task.EventName);
    const bool timed = !task.Schedule().IsEmpty();
    if (timed) text += Format(", cron \"{}\"", ReadTaskString(task.SectionName(), "Scheduler.Cron", ""));
    // The interval is a fraction of a day: 0.0625 * 86400 gives 5400 s. Rounding hides small
    // binary errors in such fractions.
    if (timed && task.SchedulerInterval > 0)
        text += Format(", at least {} s apart", std::llround(task.SchedulerInterval * 86400.0));
    if (task.MaxRunTime > 0) text += Format(", runs at most {} s", std::llround(task.MaxRunTime * 86400.0));
    if (!task.FileLock.empty()) text += Format(", paused while \"{}\" exists", task.FileLock);
    if (task.Disabled)
        text += ", disabled";
    else if (!onEvent && !timed)
        text += ", no schedule and no event: never runs";
    return text;
}

// A plain count fits the atomic heartbeat_, which the watchdog's check compares with the current
// time.
int64_t Ticks(TMirroService::TClock::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

TMirroService::TMirroService(std::string settingsFile, std::atomic<bool>& reloadAsked)
    : settingsFile_(std::move(settingsFile)), reloadAsked_(reloadAsked), fileWatch_(settingsFile_) {}

TMirroService::~TMirroService() = default;

void TMirroService::Log(uint8_t channel, const std::string& text) {
    // There is no module until Start creates it; a line logged before that is dropped.
    if (module_) module_->Log(channel, text);
}

int TMirroService::Run() {
    Start();
    while (ProcessStopSignal() == 0) {
        heartbeat_ = Ticks(TClock::now());
        try {
            // An exception from queued work is logged and the loop goes on, so one failing call
            // does not end the service.
            CheckSynchronize(kLoopWaitMs);
        } catch (const std::exception& e) {
            Log(3, e.what());
        }
        // The stop signal may have come during the wait; without this second test a reload or a
        // reconnection could still begin.
        if (ProcessStopSignal() != 0) break;
        // Reads and clears the flag in one step, so a request that arrives just afterwards stays
        // set for the next turn.
        if (reloadAsked_.exchange(false)) AskReload("Signal SIGHUP received");
        const TClock::time_point now = TClock::now();
        if (now < nextSupervision_) continue;
        nextSupervision_ = now + kSupervisionEvery;
        try {
            Supervise(now);
        } catch (const std::exception& e) {
            Log(3, e.what());
        }
    }
    Stop();
    return 0;
}

void TMirroService::Start() {
    fileWatch_.Loaded();
    OpenIniFile(DefaultIniFileName, false);
    module_ = std::make_unique<TMirroServiceModule>();
    THostTimer& iniTimer = module_->IniTimer();
    iniTimer.OnTimer = [this](THostTimer&) { IniTimerTick(); };
    // Enabled before the tasks are built: a task arms its timer and registers
    // its alerter only while it is.
    iniTimer.SetEnabled(true);
    LoadTasks("Service started", false);
    manager_.Ready(StatusText());
    const std::chrono::microseconds watchdog = manager_.WatchdogInterval();
    // Converted to the steady clock's own ticks, the unit of heartbeat_, so the two can be
    // compared directly.
    const int64_t limit = std::chrono::duration_cast<TClock::duration>(watchdog).count();
    // An old heartbeat counts as healthy while a run is in progress, since a run may hold up the
    // main loop for longer than the limit.
    manager_.StartWatchdog(
        [this, limit] { return module_->RunsInProgress() > 0 || Ticks(TClock::now()) - heartbeat_.load() < limit; });
}

void TMirroService::Stop() {
    Log(0, Format("Stopping ({}): no run starts, a run in progress stops after its current step",
                  SignalName(ProcessStopSignal())));
    manager_.Stopping();
    module_->IniTimer().SetEnabled(false);
    module_->StopAllTasks();
    // Runs on threads of their own end at their next step; their ends come
    // through the main thread's queue.
    while (module_->AnyTaskRunning()) {
        try {
            CheckSynchronize(100);
        } catch (const std::exception& e) {
            Log(3, e.what());
        }
    }
    // The tasks are freed only after the loop above has seen the last run end, as a run still uses
    // its task.
    module_->ClearTasks();
    Log(0, "Service stopped");
}

void TMirroService::IniTimerTick() {
    if (!module_->CheckIniChanges) return;
    const bool changed = fileWatch_.Changed();
    if (fileWatch_.Missing()) {
        // One line per disappearance: missingLogged_ is reset once the file is found again.
        if (!missingLogged_) Log(3, Format("Settings file \"{}\" is missing; the settings in use stay", settingsFile_));
        missingLogged_ = true;
        return;
    }
    missingLogged_ = false;
    if (changed) AskReload("Settings file changed");
}

// Only records the request; Supervise does the work. The reason doubles as the pending flag, so it
// must not be empty. A second request before the reload replaces the reason, and one reload serves
// both.
void TMirroService::AskReload(const std::string& reason) {
    Log(0, module_->AnyTaskRunning() ? reason + ": the settings are read again when no run is in progress"
                                     : reason + ": the settings are read again");
    reloadReason_ = reason;
    UpdateRunGate();
}

// Computed from both causes each time, so the end of one does not open the gate while the other
// still holds.
void TMirroService::UpdateRunGate() { module_->ReloadPending = configDown_ || !reloadReason_.empty(); }

void TMirroService::Supervise(TClock::time_point now) {
    if (!reloadReason_.empty()) {
        // Connections are not probed while a reload waits for runs to end.
        if (module_->AnyTaskRunning()) return;
        // Cleared before the attempt, so a missing or unreadable file is reported once and not
        // tried again every second. The early exits below must then reopen the gate themselves;
        // LoadTasks does so at its end.
        reloadReason_.clear();
        std::error_code missing;
        if (!std::filesystem::exists(settingsFile_, missing)) {
            Log(3, Format("Settings file \"{}\" is missing; the settings in use stay", settingsFile_));
            UpdateRunGate();
            return;
        }
        try {
            // A trial read into a throwaway object: if it throws, the settings and tasks in use
            // have not been touched yet.
            TMemIniFile readable(settingsFile_);
        } catch (const std::exception& e) {
            Log(3, Format("{}; the settings in use stay", e.what()));
            UpdateRunGate();
            return;
        }
        fileWatch_.Loaded();
        OpenIniFile(DefaultIniFileName, false);
        LoadTasks("Settings read again", true);
        return;
    }
    if (TAttachmentPool* pool = TAttachmentPool::Current()) pool->Trim();
    const bool probe = now >= nextProbe_;
    if (probe) nextProbe_ = now + kProbeEvery;
    SuperviseConfig(now, probe);
    // Tested after SuperviseConfig, which may just have changed it.
    if (!configDown_) SuperviseSources(now, probe);
}

void TMirroService::LoadTasks(const std::string& reason, bool reconnectConfig) {
    const TClock::time_point now = TClock::now();
    module_->ClearTasks();
    // The retry series belong to the old tasks, whose names may not come back.
    sourceRetry_.clear();
    TIBDatabase& config = module_->IBCfgDB();
    // When the configuration database has just come back, its new connection is kept; a reload
    // closes it because its settings may differ.
    if (reconnectConfig && config.Connected()) {
        try {
            config.Close();
        } catch (const std::exception&) {
            config.ForceClose();
        }
    }
    // The global keys, the module's replicator and its logs.
    module_->LoadConfiguration(false, false);
    configDown_ = !ConnectConfig(now);
    if (configDown_) {
        Log(0, Format("{}: no task runs until the configuration database is connected", reason));
    } else {
        // This second call, with true, fills the task list read below; it needs the configuration
        // connection to be open.
        module_->LoadConfiguration(true, false);
        Log(0, Format("{}: {} task(s) from \"{}\"", reason, module_->Tasks().size(), settingsFile_));
        for (const auto& owned : module_->Tasks()) {
            TMirrovanTask& task = *owned;
            Log(0, TaskSummary(task));
            if (HoldsSource(task) && !task.SourceDatabase().Connected()) {
                // Starts the retry series at once, so SuperviseSources tries again after 1 s and
                // does not log a lost connection a second time.
                sourceRetry_[task.TaskName].Failed(now);
                Log(3, Format("Task \"{}\": source database not connected; trying again after growing delays",
                              task.TaskName));
            } else {
                QueueEventRun(task);
            }
        }
    }
    UpdateRunGate();
    manager_.Status(StatusText());
}

bool TMirroService::ConnectConfig(TClock::time_point now) {
    try {
        std::optional<TQuietAttempt> quiet;
        // The first attempt logs as usual and later ones in a failing series are quiet. The
        // optional keeps the guard alive until the try block ends.
        if (configRetry_.Failing()) quiet.emplace();
        module_->OpenConfigDatabase();
    } catch (const std::exception& e) {
        module_->IBCfgDB().ForceClose();
        if (configRetry_.Failed(now))
            Log(3, Format("Configuration database not connected: {}; trying again after growing delays", e.what()));
        return false;
    }
    if (configRetry_.Succeeded()) Log(0, "Configuration database connected again");
    return true;
}

void TMirroService::SuperviseConfig(TClock::time_point now, bool probe) {
    if (configDown_) {
        if (!configRetry_.Due(now)) return;
        if (ConnectConfig(now)) LoadTasks("Configuration database back", false);
        return;
    }
    TIBDatabase& config = module_->IBCfgDB();
    // Connected is looked at on each supervision, while TestConnected is called only when a probe
    // is due.
    if (config.Connected() && (!probe || config.TestConnected())) return;
    configDown_ = true;
    config.ForceClose();
    if (configRetry_.Failed(now)) Log(3, "Configuration database connection lost; trying again after growing delays");
    UpdateRunGate();
    manager_.Status(StatusText());
}

bool TMirroService::HoldsSource(TMirrovanTask& task) const {
    if (task.Disabled || module_->DisableAll) return false;
    const bool onEvent = task.ReplOnEvent && task.ReplType != rtSynchronization;
    const bool timed = task.TaskTimer().Interval() > 0 && !task.Schedule().IsEmpty();
    return onEvent || timed;
}

void TMirroService::SuperviseSources(TClock::time_point now, bool probe) {
    for (const auto& owned : module_->Tasks()) {
        TMirrovanTask& task = *owned;
        // The connection of a running task is left alone until the run has ended.
        if (!HoldsSource(task) || task.IsRunning()) continue;
        // Creates an entry that is not failing when the task has none yet.
        TRetryDelay& retry = sourceRetry_[task.TaskName];
        if (!retry.Failing()) {
            TIBDatabase& source = task.SourceDatabase();
            if (source.Connected() && (!probe || source.TestConnected())) continue;
            if (retry.Failed(now))
                Log(3, Format("Task \"{}\": source database connection lost; trying again after growing delays",
                              task.TaskName));
            continue;
        }
        if (retry.Due(now)) ReconnectSource(task, retry, now);
    }
}

void TMirroService::ReconnectSource(TMirrovanTask& task, TRetryDelay& retry, TClock::time_point now) {
    bool connected = false;
    try {
        {
            // The attempt itself is not logged: it may fail many times.
            TQuietAttempt quiet;
            while (task.SourceUses() > 0) task.ReleaseSource();
            task.AcquireSource();
            task.ReleaseSource();
        }
        // Settings, alerter and timer as when the task was built.
        task.LoadTaskSettings(task.TaskName);
        connected = task.SourceDatabase().Connected();
    } catch (const std::exception&) {
    }
    // An exception above leaves connected false, so both kinds of failure lengthen the delay here.
    if (!connected) {
        retry.Failed(now);
        return;
    }
    if (retry.Succeeded()) Log(0, Format("Task \"{}\": source database connected again", task.TaskName));
    QueueEventRun(task);
}

void TMirroService::QueueEventRun(const TMirrovanTask& task) {
    if (!task.ReplOnEvent || task.ReplType == rtSynchronization || task.Disabled) return;
    // Captures the name and not the task, because the tasks may be rebuilt before the queue gets
    // to this call; a name no longer found is skipped.
    Queue([this, name = task.TaskName] {
        if (TMirrovanTask* found = module_->FindTask(name)) found->EventAlert();
    });
}

std::string TMirroService::StatusText() const {
    const size_t tasks = module_ ? module_->Tasks().size() : 0;
    if (configDown_) return "Waiting for the configuration database";
    return Format("{} task(s)", tasks);
}

}  // namespace mirro
