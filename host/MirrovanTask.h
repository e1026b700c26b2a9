#pragma once
// TMirrovanTask: one configured replication job, a replicator with its own
// connection to one replicated database (SourceDatabase), its replication type,
// its id lists, run options and schedule. TMirrovanThread executes one run.
//
// Replication types (ReplType): 0 online, 1 offline source side, 2 offline
// target side, 3 online from a target database, 4 synchronization; any other
// value is refused when the run starts ("No valid replication type
// specified").
//
// Settings come from the INI section "Mirrovan.Task." + name
// (LoadTaskSettings); the module's ConfigureReplicator configures the task's
// loggers and log keys from the same section. The scheduler keys and
// "OfflineDir" fall back to the common section; so does "BatchSize" (the
// replicator's BatchSize: a positive integer, where a value that is not one
// counts as missing; without any, kDefaultBatchSize); the other keys are read
// from the task section only. An id list with a piece that is not an integer raises
// EMirrovanError code 1.
//
// Runs: RunTask(force) starts one run through a TMirrovanThread, on a thread
// of its own when the module's MultiThreading is on (with its own
// configuration and replicated-database connections), otherwise in the calling
// thread. Errors inside a run are logged on DBLog (channel 3) and end that run.
// StopRequested (polled by the engine) answers true when the task is asked to
// stop, the process is asked to stop (ProcessStop.h; "Run stopped by signal
// %s" logged once a run, RunStopped set), a lock file exists ("File lock
// \"%s\" acquired") or the maximum run time has elapsed ("Max.runtime
// elapsed").
//
// Schedules (only while the module's INI timer is enabled): the one-second
// task timer runs the task when the cron pattern matches (the moment of the
// tick, or a second since the previous tick that a late tick passed over) and
// the interval since the last run has passed; a database event runs it too (the alert is handed
// to the main thread; alerts that arrive while one waits there are one). An
// alert that arrives while the task runs is kept ("Event during the run: the
// task runs again after it"): exactly one more run starts right after the run
// ends, so a change committed during a run never waits for the next schedule.
//
// Threads: a task is set up, started and freed on the main thread. The end of
// a run (ThreadTerminated) is delivered on the main thread. The destructor
// stops a running run and waits for it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"
#include "host/Cron.h"
#include "host/HostTimer.h"

namespace mirro {

class TIBDatabase;
class TIBEvents;
class TMirroDataModule;
class TMirrovanThread;

enum TReplType : int32_t {
    rtOnline = 0,
    rtOfflineSource = 1,
    rtOfflineTarget = 2,
    rtOnlineTarget = 3,
    rtSynchronization = 4,
};

inline constexpr const char* kDefaultTaskEvent = "REPL$REPLICATENOW";

// "OfflineDir" with "%d" replaced by the replication type and "%%" by "%";
// every other character, "%" included, stays as written.
std::string FormatOfflineDir(const std::string& text, int32_t replType);

class TMirrovanTask : public TMirrovan {
public:
    explicit TMirrovanTask(TMirroDataModule& module);
    ~TMirrovanTask() override;

    TMirroDataModule& Module() const { return module_; }

    static std::string TaskSectionName(const std::string& name);
    std::string SectionName() const { return TaskSectionName(TaskName); }

    // Reads the task's section and resolves its ids; may be called again.
    void LoadTaskSettings(const std::string& name);
    // Starts one run (refusals: see the source). Returns whether it ran.
    bool RunTask(bool force);
    bool IsRunning() const { return runThread_ != nullptr; }
    bool StopRequested() override;

    // ---- handlers and helpers
    void TimerTick();
    void EventAlert();
    void UpdateTimer();
    void AcquireSource();
    void ReleaseSource();
    // Connects database for this task (replicator: the one whose
    // configuration connection and loggers are used); EMirrovanError
    // "Cannot connect to replication database" (code 0) when it stays closed.
    void ConnectSource(TMirrovan& replicator, TIBDatabase& database);
    void UpdateStatus(uint32_t aTicks, uint32_t aCnt);

    THostTimer& TaskTimer() { return *taskTimer_; }
    TIBEvents& EventAlerter() { return *eventAlerter_; }
    TIBDatabase& SourceDatabase() { return *sourceDatabase_; }
    TCron& Schedule() { return schedule_; }
    uint8_t SourceUses() const { return sourceUses_; }

    // ---- settings (LoadTaskSettings) and run state
    TDateTime SchedulerInterval = 0;  // days
    std::string FileLock;
    std::string TaskName;
    int32_t Index = 0;
    std::string SourceName;
    bool Disabled = false;
    bool ReplOnEvent = false;
    std::string EventName;
    TDateTime RunStarted = 0;
    TDateTime LastRun = 0;
    TDateTime MaxRunTime = 0;  // days, 0 = unlimited
    int32_t ReplType = rtOnline;
    int32_t DBId = 0;
    TIntegerOpenArray SchemaIds, GroupIds, SrcDBIds, TgtDBIds;  // empty = all
    int32_t DBSchemaId = 0;
    int32_t DBGroupId = 0;
    int32_t SourceDBId = 0;
    std::string DBObjPrefix;
    std::string OfflineDir;
    bool SendData = true;
    bool ResendData = true;
    bool ReceiveData = true;
    uint16_t ReplOptions = 0;
    // Set when the last run ended with an error (cleared when a run starts).
    std::atomic<bool> RunFailed{false};
    // Set when the last run (or its start) gave way to the process's stop
    // request before it ended (cleared when a run starts).
    std::atomic<bool> RunStopped{false};
    // An event arrived while the task ran: one more run follows the run.
    bool EventPending() const { return eventPending_; }
    std::atomic<uint32_t> StatusTicks{0};
    std::atomic<uint32_t> StatusCount{0};

    // The run line: "Executing: ..." (see TMirrovanThread).
    std::string RunLine() const;

private:
    friend class TMirrovanThread;
    void ThreadTerminated(TMirrovanThread* thread);
    void ResolveIds();
    void RegisterEvents();
    void SourceBeforeDisconnect();

    TMirroDataModule& module_;
    std::unique_ptr<TMirrovanThread> runThread_;
    std::unique_ptr<THostTimer> taskTimer_;
    std::unique_ptr<TIBDatabase> sourceDatabase_;
    std::unique_ptr<TIBEvents> eventAlerter_;
    uint8_t sourceUses_ = 0;
    TCron schedule_;
    bool destroying_ = false;
    bool eventPending_ = false;
    TDateTime lastTick_ = 0;                    // the moment of the previous timer tick (0: none yet)
    static constexpr int64_t kMissedTicks = 5;  // seconds a late tick looks back
    std::atomic<bool> stopSignalLogged_{false};
    // Expires with the task; queued main-thread work checks it.
    std::shared_ptr<TMirrovanTask*> alive_;
    // An alert waits in the main-thread queue (shared with the queued work,
    // which may outlive the task).
    std::shared_ptr<std::atomic<bool>> alertQueued_;
};

}  // namespace mirro
