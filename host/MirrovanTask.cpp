/*
 * Runs one replication task of the host: loads its settings from an INI section, settles which
 * database, schema and group it works with, and starts runs from timer ticks or database events.
 * LoadTaskSettings calls ResolveIds before it opens the source connection, because the connect
 * needs those ids. TimerTick and EventAlert both lead to RunTask, which hands the work to a
 * TMirrovanThread; ThreadTerminated then sets the timer again. The source connection is shared
 * through a use count, and losing it stops both the timer and a current run.
 */
#include "host/MirrovanTask.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/Format.h"
#include "base/MainThread.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBEvents.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "db/IBXSQLVar.h"
#include "engine/ConfigVersion.h"
#include "engine/Identifiers.h"
#include "engine/MirrovanError.h"
#include "host/ConfigIni.h"
#include "host/DataModule.h"
#include "host/Duration.h"
#include "host/EngineCalls.h"
#include "host/IdList.h"
#include "host/MirrovanThread.h"
#include "host/ProcessStop.h"
#include "host/SwitchValues.h"
#include "host/TaskKeys.h"

namespace mirro {

// Works in one pass from left to right, so "%%d" gives the text "%d" and not a number. Any other
// "%", also one at the very end, is copied as it stands: with type 2, "off%d/50%" becomes
// "off2/50%".
std::string FormatOfflineDir(const std::string& text, int32_t replType) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
            out += std::to_string(replType);
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

TMirrovanTask::TMirrovanTask(TMirroDataModule& module)
    : module_(module),
      taskTimer_(module.CreateTimer()),
      sourceDatabase_(std::make_unique<TIBDatabase>()),
      eventAlerter_(std::make_unique<TIBEvents>(sourceDatabase_.get())),
      alive_(std::make_shared<TMirrovanTask*>(this)),
      alertQueued_(std::make_shared<std::atomic<bool>>(false)) {
    taskTimer_->SetEnabled(false);
    taskTimer_->SetInterval(1000);
    taskTimer_->OnTimer = [this](THostTimer&) { TimerTick(); };
    sourceDatabase_->BeforeDisconnect = [this](TIBDatabase&) { SourceBeforeDisconnect(); };
    sourceDatabase_->AfterConnect = [this](TIBDatabase&) { UpdateTimer(); };
    sourceDatabase_->AfterDisconnect = [this](TIBDatabase&) {
        if (!destroying_) LogDB(0, Format("Disconnected \"{}\"", SourceName));
    };
    // Alerts arrive on the alerter's thread; the run starts on the main thread.
    // Alerts that come while one waits there (e.g. during a run on the main
    // thread) are that one.
    std::weak_ptr<TMirrovanTask*> alive = alive_;
    // The alert handler and the queued call hold this shared flag and a weak pointer instead of
    // the task itself, since a queued call can still be waiting when the task is destroyed.
    std::shared_ptr<std::atomic<bool>> queued = alertQueued_;
    eventAlerter_->OnEventAlert = [alive, queued](const std::string&, long) {
        if (queued->exchange(true)) return;
        Queue([alive, queued] {
            // Cleared before EventAlert runs, so that an alert arriving from here on queues a new
            // call instead of being taken for this one.
            queued->store(false);
            if (auto task = alive.lock()) (*task)->EventAlert();
        });
    };
    schedule_.SetExtended(true);
}

TMirrovanTask::~TMirrovanTask() {
    // Set before anything is torn down: it silences the disconnect message and makes RunTask
    // refuse a new run.
    destroying_ = true;
    // Queued calls that lock the weak pointer from now on get nothing and do nothing.
    alive_.reset();
    if (runThread_) {
        // The run must have ended before the members it uses go away, so the destructor blocks
        // here until the thread is done.
        Stopping = true;
        runThread_->Terminate();
        runThread_->Wait();
        runThread_.reset();
    }
    taskTimer_->SetEnabled(false);
    try {
        eventAlerter_->UnRegisterEvents();
    } catch (...) {
    }
    while (sourceUses_ > 0) ReleaseSource();
    sourceDatabase_->ForceClose();
    SetConfigDatabase(nullptr);
}

std::string TMirrovanTask::TaskSectionName(const std::string& name) { return SectionPrefix + ".Task." + Trim(name); }

// Also used to load a task again, so what an earlier load left behind is reset on the way.
// Variables are expanded by the module's replicator, because this one gets its own configuration
// further down.
void TMirrovanTask::LoadTaskSettings(const std::string& name) {
    ClearCache();
    TaskName = name;
    const std::string s = TaskSectionName(name);
    TMemIniFile& ini = ConfigIni();
    TMirrovan& expander = module_.Mirrovan();

    Index = ini.ReadInteger(s, "Index", 0);
    // Read early because OfflineDir below puts it in place of "%d".
    ReplType = ini.ReadInteger(s, "ReplType", 0);
    schedule_.SetPattern(HostExpandVariables(expander, ReadTaskString(s, "Scheduler.Cron", "")));
    FileLock = HostExpandVariables(expander, ReadTaskString(s, "Scheduler.FileLock", ""));
    MaxRunTime = ParseDuration(ReadTaskString(s, "Scheduler.MaxRunTime", ""));
    OfflineDir = FormatOfflineDir(ReadTaskString(s, "OfflineDir", ""), ReplType);
    SchedulerInterval = ParseDuration(ReadTaskString(s, "Scheduler.Interval", ""));
    Disabled = ini.ReadBool(s, "Disabled", false);
    SendData = ini.ReadBool(s, "SendData", true);
    ResendData = ini.ReadBool(s, "ResendData", true);
    ReceiveData = ini.ReadBool(s, "ReceiveData", true);
    ReplOptions = static_cast<uint16_t>(ini.ReadInteger(s, "ReplOptions", 0));
    BatchSize = ReadTaskPositive(ini, s, kBatchSizeKey, kDefaultBatchSize);
    EventName = Trim(ReadTaskString(s, "Scheduler.Event", kDefaultTaskEvent));
    ReplOnEvent = ReadTaskBool(s, "Scheduler.ReplOnEvent", false) && !EventName.empty();

    // ResolveIds takes 0 as "not found yet", so ids of an earlier load must not survive here.
    DBId = DBSchemaId = DBGroupId = SourceDBId = 0;
    // A malformed list raises out of the load at this point, before the replicator is configured
    // and before events or the timer are touched.
    SchemaIds = ParseIdList(ini.ReadString(s, "SchemaId", ""));
    GroupIds = ParseIdList(ini.ReadString(s, "GroupId", ""));
    SrcDBIds = ParseIdList(ini.ReadString(s, "SrcDBId", ""));
    TgtDBIds = ParseIdList(ini.ReadString(s, "TgtDBId", ""));

    module_.ConfigureReplicator(*this, s);
    ResolveIds();

    while (sourceUses_ > 0) ReleaseSource();
    TraceSQL = ProgramHasSwitch(TraceSqlSwitch);

    // A source that cannot be reached is logged and does not end the load. UpdateTimer then leaves
    // the timer off, except for a synchronization task, which needs no source connection for it.
    if (module_.IniTimer().Enabled()) {
        try {
            RegisterEvents();
            // RegisterEvents may have opened the connection already; the Connected test then
            // avoids counting a second use.
            if (taskTimer_->Interval() > 0 && !schedule_.IsEmpty() && !Disabled && !module_.DisableAll &&
                !sourceDatabase_->Connected())
                AcquireSource();
        } catch (const std::exception& e) {
            LogDB(3, e.what());
        }
    }
    UpdateTimer();
}

void TMirrovanTask::RegisterEvents() {
    if (ReplType == rtSynchronization) return;
    if (ReplOnEvent && !Disabled && !module_.DisableAll) {
        // The alerter works on the source database, so the connection comes first. This takes one
        // use per call; LoadTaskSettings gives back the earlier uses before it registers again.
        // The old registration is dropped next, so that a changed EventName replaces the former
        // one.
        AcquireSource();
        eventAlerter_->UnRegisterEvents();
        eventAlerter_->ClearEvents();
        if (!EventName.empty()) eventAlerter_->AddEvent(EventName);
        eventAlerter_->RegisterEvents();
    } else if (eventAlerter_->Registered()) {
        eventAlerter_->UnRegisterEvents();
        eventAlerter_->ClearEvents();
    }
}

namespace {

bool InList(const TIntegerOpenArray& ids, int32_t id) {
    for (int32_t x : ids)
        if (x == id) return true;
    return false;
}

}  // namespace

// Narrows the configured lists to the ids the task connects with. For example, an offline target
// with SchemaId "3,5", TgtDBId "7" and no groups gets DBId 7, then the schema and group of the
// first row that links database 7 to schema 3 or 5 with a nonzero group.
void TMirrovanTask::ResolveIds() {
    TMirrovan& moduleReplicator = module_.Mirrovan();
    TIBDatabase& cfg = module_.IBCfgDB();
    const bool targetSide = ReplType == rtOfflineTarget || ReplType == rtOnlineTarget;
    // Gives 0 instead of raising when there is no schema, no configuration connection or no
    // answer, so a task can be loaded while the configuration database is down.
    auto firstSchemaSource = [&]() -> int32_t {
        if (SchemaIds.empty() || !cfg.Connected()) return 0;
        try {
            return HostGetSourceDBId(moduleReplicator, SchemaIds.front());
        } catch (const std::exception&) {
            return 0;
        }
    };
    // Cuts the list itself to one entry, so RunLine later shows the id really used. Callers check
    // for an empty list first, since resize would otherwise add an id 0.
    auto takeFirst = [](TIntegerOpenArray& ids) {
        ids.resize(1);
        return ids.front();
    };

    switch (ReplType) {
        case rtOnline:
        case rtOfflineSource:
            if (!SrcDBIds.empty()) SourceDBId = takeFirst(SrcDBIds);
            // Also reached when SrcDBId names 0 explicitly.
            if (SourceDBId == 0) SourceDBId = firstSchemaSource();
            DBId = SourceDBId;
            break;
        case rtOfflineTarget:
            SourceDBId = firstSchemaSource();
            if (!TgtDBIds.empty()) DBId = takeFirst(TgtDBIds);
            break;
        case rtOnlineTarget:
            if (!TgtDBIds.empty()) DBId = takeFirst(TgtDBIds);
            break;
        case rtSynchronization:
            SrcDBIds.clear();
            DBId = firstSchemaSource();
            break;
        default:
            break;
    }

    if (!GroupIds.empty()) DBGroupId = GroupIds.front();

    if (!SchemaIds.empty()) {
        if (DBId == 0) {
            DBSchemaId = SchemaIds.front();
        } else {
            // The first configured group was a guess; for a target, the group must come from a
            // matching row. Without one it stays 0, which is logged below and makes ConnectSource
            // use the admin account.
            if (targetSide) DBGroupId = 0;
            if (cfg.Connected()) {
                const std::string table =
                    QuoteName(cfg.SQLDialect(), moduleReplicator.ConfigDatabasePrefix + kCfgSchemaDb);
                TIBTransaction& transaction = cfg.DefaultTransaction();
                // A transaction that is already open is joined and left open; this method commits
                // or rolls back just the one it started.
                const bool started = !transaction.InTransaction();
                if (started) transaction.StartTransaction();
                try {
                    TIBSQL query(&cfg, &transaction);
                    // Group 0 selects the rows where the database is a schema's source, a nonzero
                    // group those where it is a target.
                    query.SetSQL(Format("SELECT SCHEMAID,GROUPID FROM {} WHERE DBID={} AND GROUPID{}0", table, DBId,
                                        targetSide ? "<>" : "="));
                    query.ExecQuery();
                    for (; !query.Eof(); query.Next()) {
                        const int32_t schemaId = query.Fields(0).AsInteger();
                        const int32_t groupId = query.Fields(1).AsInteger();
                        if (!InList(SchemaIds, schemaId)) continue;
                        if (targetSide && !GroupIds.empty() && !InList(GroupIds, groupId)) continue;
                        DBSchemaId = schemaId;
                        if (targetSide) DBGroupId = groupId;
                        break;
                    }
                    query.Close();
                    if (started) transaction.Commit();
                } catch (...) {
                    if (started && transaction.InTransaction()) transaction.Rollback();
                    throw;
                }
            }
        }
        if (DBSchemaId == 0 || (targetSide && DBGroupId == 0))
            LogDB(0, Format("Database #{} is not contained in required schema/group for task \"{}\"", DBId, TaskName));
    }

    // Done after the query, because there an empty list had to mean "any group".
    if (GroupIds.empty() && DBGroupId > 0) GroupIds = {DBGroupId};

    SourceName.clear();
    if (DBId != 0) {
        try {
            SourceName = HostGetDatabaseName(moduleReplicator, DBId);
        } catch (const std::exception&) {
        }
    }
}

// force skips the disabled and INI-timer checks, but not the busy, reload and already-running ones
// below. True means that a run was started, not that it succeeded; without multithreading it has
// already ended by then.
bool TMirrovanTask::RunTask(bool force) {
    if (!force && (Disabled || module_.DisableAll || !module_.IniTimer().Enabled())) return false;
    if (module_.ReloadPending || module_.BusyCount() > 0 || IsRunning() || destroying_ ||
        (!module_.MultiThreading && module_.AnyTaskRunning()))
        return false;
    // These resets must precede StopRequested: it can set RunStopped, and it measures MaxRunTime
    // from RunStarted, so the previous run's start could make the new run look overdue.
    Stopping = false;
    RunFailed = false;
    RunStopped = false;
    stopSignalLogged_ = false;
    RunStarted = Now();
    if (StopRequested()) return false;
    runThread_ = std::make_unique<TMirrovanThread>(*this);
    taskTimer_->SetEnabled(false);
    // Without multithreading the run and its end happen inside Start.
    runThread_->Start(module_.MultiThreading);
    return true;
}

void TMirrovanTask::ThreadTerminated(TMirrovanThread* thread) {
    if (runThread_.get() != thread) return;
    // Taking the thread out frees the slot for the next run, while the local pointer keeps the
    // ended thread alive to the end of this method.
    std::unique_ptr<TMirrovanThread> finished = std::move(runThread_);
    const bool stopped = finished->Terminated();
    const bool multiThreaded = finished->MultiThreaded();
    finished->Wait();
    // A multithreaded run that was told to terminate leaves the timer off; an inline run sets it
    // again even then.
    if (!(multiThreaded && stopped)) UpdateTimer();
    if (eventPending_) {
        // The run that an alert during this one asked for, right after it
        // (queued: an inline run is still inside RunTask here).
        eventPending_ = false;
        std::weak_ptr<TMirrovanTask*> alive = alive_;
        Queue([alive] {
            if (auto task = alive.lock()) (*task)->EventAlert();
        });
    }
    // A thread that ran inline is still inside its Start: it goes last.
    finished.reset();
}

// Asked by RunTask before a run starts, so an existing lock file or a pending stop signal also
// prevents one.
bool TMirrovanTask::StopRequested() {
    if (TMirrovan::StopRequested()) return true;
    if (const int signal = ProcessStopSignal(); signal != 0) {
        RunStopped = true;
        // The exchange lets the first caller log the signal and keeps repeated checks of the same
        // run quiet; RunTask clears the flag.
        if (!stopSignalLogged_.exchange(true)) LogDB(0, Format("Run stopped by signal {}", SignalName(signal)));
        return true;
    }
    if (!FileLock.empty()) {
        std::error_code ec;
        // With the error code overload, a path that cannot be examined counts as no lock instead
        // of raising.
        if (std::filesystem::exists(FileLock, ec)) {
            LogDB(0, Format("File lock \"{}\" acquired", FileLock));
            return true;
        }
    }
    // Both sides are in days, so "2h" gives a limit of 2/24; 0 means no limit.
    if (MaxRunTime > 0 && Now() - RunStarted > MaxRunTime) {
        LogDB(0, "Max.runtime elapsed");
        return true;
    }
    return false;
}

void TMirrovanTask::ConnectSource(TMirrovan& replicator, TIBDatabase& database) {
    const bool targetSide = ReplType == rtOfflineTarget || ReplType == rtOnlineTarget;
    // Without a schema, or for a target without a group, there is no replication account to look
    // up. Otherwise a source passes group 0, matching the rows ResolveIds reads for it.
    if (DBSchemaId == 0 || (targetSide && DBGroupId == 0)) {
        LogDB(0, "Connecting under admin account");
        HostConnectAdminDatabase(replicator, database, DBId, DBObjPrefix);
    } else {
        HostConnectReplDatabase(replicator, database, DBSchemaId, targetSide ? DBGroupId : 0, DBId, targetSide,
                                DBObjPrefix);
    }
    if (!database.Connected()) throw EMirrovanError("Cannot connect to replication database", 0);
}

void TMirrovanTask::AcquireSource() {
    if (sourceUses_ == 0) {
        LogDB(0, "Source database connecting");
        ConnectSource(module_.Mirrovan(), *sourceDatabase_);
    }
    // Counted after the connect has succeeded: if that raises, the count stays 0 and the next call
    // tries again.
    ++sourceUses_;
}

void TMirrovanTask::ReleaseSource() {
    if (sourceUses_ > 0) --sourceUses_;
    // A lost connection voids the remaining uses too, so that the next AcquireSource connects
    // anew.
    if (sourceUses_ > 0 && !sourceDatabase_->Connected()) sourceUses_ = 0;
    if (sourceUses_ == 0 && sourceDatabase_->Connected()) {
        try {
            sourceDatabase_->Close();
        } catch (...) {
            sourceDatabase_->ForceClose();
        }
    }
}

// Ends whatever depends on the connection before it goes. Errors of the alerter are swallowed so
// that they cannot hold up the disconnect.
void TMirrovanTask::SourceBeforeDisconnect() {
    Stopping = true;
    taskTimer_->SetEnabled(false);
    if (runThread_) runThread_->Terminate();
    try {
        if (eventAlerter_->Registered()) eventAlerter_->UnRegisterEvents();
    } catch (...) {
    }
}

void TMirrovanTask::UpdateTimer() {
    if (IsRunning()) return;
    const bool enable = taskTimer_->Interval() > 0 && !schedule_.IsEmpty() && !Disabled &&
                        (sourceDatabase_->Connected() || ReplType == rtSynchronization);
    // Forgetting the last tick when the timer comes back on keeps TimerTick from treating the time
    // it was off as missed seconds.
    if (enable && !taskTimer_->Enabled()) lastTick_ = 0;
    taskTimer_->SetEnabled(enable);
}

namespace {

// Whole seconds of a moment (days).
int64_t WholeSeconds(TDateTime moment) { return static_cast<int64_t>(std::floor(moment * 86400.0 + 1e-6)); }

}  // namespace

void TMirrovanTask::TimerTick() {
    if (IsRunning()) return;  // LastRun belongs to the run until it ends
    const TDateTime now = Now();
    // A tick comes about once a second and may come a little late, so that a
    // second passes without a tick: the seconds since the previous tick (a
    // few at most) are matched too, and a pattern that names one second is
    // never passed over.
    const int64_t nowSeconds = WholeSeconds(now);
    const int64_t previous = lastTick_ > 0 ? WholeSeconds(lastTick_) : nowSeconds;
    // Stored before the early return below, so seconds that pass during the SchedulerInterval wait
    // are not caught up later.
    lastTick_ = now;
    if (!(now > LastRun + SchedulerInterval) || Disabled) return;
    bool due = schedule_.Matches(now);
    // With the previous tick at second 100 and this one at 103, 103 is tried above, then 101 and
    // 102 here, as far back as kMissedTicks allows. On the first tick previous equals nowSeconds
    // and the loop does nothing.
    for (int64_t second = std::max(previous + 1, nowSeconds - kMissedTicks); !due && second < nowSeconds; ++second)
        due = schedule_.Matches(static_cast<TDateTime>(second) / 86400.0);
    if (due) RunTask(false);
}

void TMirrovanTask::EventAlert() {
    if (IsRunning()) {
        if (!eventPending_) LogDB(0, "Event during the run: the task runs again after it");
        // A flag and not a count: several alerts during one run lead to a single further run.
        eventPending_ = true;
        return;
    }
    RunTask(false);
}

void TMirrovanTask::UpdateStatus(uint32_t aTicks, uint32_t aCnt) {
    // Stored before the hook is called, so that an override of StatusChanged can read the new
    // values.
    StatusTicks = aTicks;
    StatusCount = aCnt;
    module_.StatusChanged();
}

std::string TMirrovanTask::RunLine() const {
    static const char* const kTypeWords[] = {"online: ", "offline-src: ", "offline-tgt: ", "online-tgt: ", ""};
    std::string line = "Executing: ";
    if (!TaskName.empty()) line += Format("Task: \"{}\" ", TaskName);
    line += ReplType == rtSynchronization ? "Synchronization: " : "Replication: ";
    if (ReplType >= 0 && ReplType <= 4) line += kTypeWords[ReplType];
    line += Format("SchemaId: {}, GroupId: {}, DBId: {}/{}", IdListToText(SchemaIds), IdListToText(GroupIds),
                   IdListToText(SrcDBIds), IdListToText(TgtDBIds));
    return line;
}

}  // namespace mirro
