#pragma once
// TMirroDataModule: the container every program with a configuration database
// creates once. It owns the configuration connection IBCfgDB, the program's
// own replicator Mirrovan (whose ConfigDatabase is IBCfgDB), the replication
// tasks and the INI-change timer; it reads the global INI keys, configures
// every replicator (its own and each task's) from an INI section and creates
// their loggers.
//
// Messages go to Mirrovan's DBLog with an empty log name: channel 0
// information, channel 3 errors.
//
// Configuration connection: every connect of IBCfgDB, and of the per-run
// configuration connections of multithreaded tasks, first runs
// ConfigBeforeConnect (virtual; here IBCfgDBBeforeConnect: database name, user,
// password, character set and dialect from the section
// "Mirrovan.ConfigDatabase", variables expanded, passwords unscrambled). After
// IBCfgDB connects, "Cfg connected" is logged and, unless SkipVersionCheck is
// above 0, the configuration version is checked: a database that is not up to
// date is disconnected and the connect raises EMirrovanError code 1 ("Config
// database is not up to date. Upgrade it." or "Config database cannot be
// upgraded").
//
// Virtual hooks for the program subclasses: ConfigureReplicator,
// CreateLoggers, ConfigBeforeConnect, StatusChanged. Subclasses call
// LoadConfiguration from their own constructor (virtual dispatch is then in
// effect).
//
// Threads: the module is used on the main thread. BusyCount and the flags are
// atomic because multithreaded runs read them. The destructor raises the busy
// count, waits until it is the only holder, stops every task and waits for
// their runs, then frees the tasks and the components.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostTimer.h"

namespace mirro {

class TIBDatabase;
class TMirrovan;
class TMirrovanTask;
class TStreamLogger;

class TMirroDataModule {
public:
    // The INI timer (and the timers of the tasks) come from timerFactory.
    explicit TMirroDataModule(TTimerFactory timerFactory = CreatePassiveTimer);
    virtual ~TMirroDataModule();
    TMirroDataModule(const TMirroDataModule&) = delete;
    TMirroDataModule& operator=(const TMirroDataModule&) = delete;

    TIBDatabase& IBCfgDB() { return *ibCfgDB_; }
    TMirrovan& Mirrovan() { return *mirrovan_; }
    THostTimer& IniTimer() { return *iniTimer_; }
    std::unique_ptr<THostTimer> CreateTimer() const { return timerFactory_(); }

    // Ordered by the tasks' Index; owned.
    const std::vector<std::unique_ptr<TMirrovanTask>>& Tasks() const { return tasks_; }
    std::function<void(TMirroDataModule& sender)> OnTasksChanged;

    std::atomic<bool> ReloadPending{false};
    std::atomic<bool> DisableAll{false};
    std::atomic<uint8_t> SkipVersionCheck{0};
    std::atomic<bool> MultiThreading{false};
    bool CheckIniChanges = true;  // from /IC:

    // Runs executing now, on any thread (a run on the main thread included).
    int RunsInProgress() const { return runsInProgress_.load(); }
    void RunBegins() { ++runsInProgress_; }
    void RunEnds() { --runsInProgress_; }

    uint8_t BusyCount() const { return busyCount_.load(); }
    void BeginBusy();
    void EndBusy();  // only while above 0

    // Reads "DisableAll" and "MultiThreading", configures Mirrovan from the
    // common section and, with reloadTasks, rebuilds the task list from the
    // task sections; otherwise re-reads the sections of the existing tasks.
    // Errors of the task step are logged (channel 3) and end that step, except
    // that a task section whose settings cannot be loaded ("Task \"%s\" is
    // left out: %s") leaves only that task out of the rebuilt list.
    void LoadConfiguration(bool reloadTasks, bool reconnect);

    // Asks every running task to stop (does not wait).
    void StopAllTasks();
    bool AnyTaskRunning() const;
    // The task joins the module (its ConfigDatabasePrefix taken from
    // Mirrovan); index -1 appends. Returns the task.
    TMirrovanTask& AddTask(std::unique_ptr<TMirrovanTask> task, int index);
    void ClearTasks();

    // ---- virtual hooks
    // Loggers, environment, configuration prefix, UTC and log keys of a
    // replicator from section (falling back to the common section).
    virtual void ConfigureReplicator(TMirrovan& replicator, const std::string& section);
    // A running task reported its status (may be called on a run's thread).
    virtual void StatusChanged() {}
    // Creates DBLog and ReplLog of the replicator (here two TFileLogger).
    virtual void CreateLoggers(TMirrovan& replicator);
    // Sets a configuration connection up before it connects; expander
    // expands the variables.
    virtual void ConfigBeforeConnect(TIBDatabase& database, TMirrovan& expander);

    // ---- handlers
    void IBCfgDBBeforeConnect(TIBDatabase& database, TMirrovan& expander);
    void IBCfgDBAfterConnect(TIBDatabase& database);
    void IBCfgDBAfterDisconnect(TIBDatabase& database);
    // The INI-change check (runs only when the INI timer is enabled).
    void IniTimerTimer();

    // Opens a configuration connection (IBCfgDB or a per-run one) unless it
    // is connected. The connection's settings are applied first, so that a
    // connection without a database name yet can be opened.
    void OpenConfigConnection(TIBDatabase& database, TMirrovan& expander);
    void OpenConfigDatabase() { OpenConfigConnection(*ibCfgDB_, *mirrovan_); }

    // Installs the before-connect and after-disconnect handlers of the
    // configuration connection on another connection (per-run connections);
    // expander is the replicator that expands its variables.
    void SetupConfigConnection(TIBDatabase& database, TMirrovan& expander);

    // AutoOpen, LogFlags exactly {lfStamp, lfAutoCR}, no wrapping.
    static void InitServiceLogger(TStreamLogger& logger);

protected:
    bool Destroying() const { return destroying_; }
    // Stops all tasks, waits for their runs and frees them; called first by
    // the destructor (also usable by a subclass's destructor).
    void ShutDown();

private:
    void LogModule(uint8_t channel, const std::string& text);
    void OpenConfigDatabaseLogged();
    void LoadTasksFromSections();

    TTimerFactory timerFactory_;
    std::unique_ptr<TIBDatabase> ibCfgDB_;
    std::unique_ptr<TMirrovan> mirrovan_;
    std::unique_ptr<THostTimer> iniTimer_;
    std::vector<std::unique_ptr<TMirrovanTask>> tasks_;
    std::atomic<uint8_t> busyCount_{0};
    std::atomic<int> runsInProgress_{0};
    bool destroying_ = false;
    bool shutDown_ = false;
};

}  // namespace mirro
