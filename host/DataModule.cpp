/*
 * Owns the configuration connection, the main replicator and the task list, and keeps them in step
 * with the INI file. Connection settings are read from that file before a connect, and the main
 * connection has its version checked afterwards. LoadConfiguration requests a stop of the tasks,
 * sets up the replicator and then loads the task settings. The timer handler starts a reload when
 * the database name or user has changed, but while a task runs it only asks for a stop and sets
 * ReloadPending. busyCount_ keeps the handler and ShutDown apart, so tasks are not freed under a
 * running handler.
 */
#include "host/DataModule.h"

#include <chrono>
#include <thread>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/logging/FileLogger.h"
#include "host/ConfigIni.h"
#include "host/EngineCalls.h"
#include "host/MirrovanTask.h"
#include "host/SwitchValues.h"
#include "host/TaskKeys.h"

namespace mirro {

TMirroDataModule::TMirroDataModule(TTimerFactory timerFactory)
    : timerFactory_(timerFactory ? std::move(timerFactory) : TTimerFactory(CreatePassiveTimer)),
      ibCfgDB_(std::make_unique<TIBDatabase>()),
      mirrovan_(std::make_unique<TMirrovan>()),
      iniTimer_(timerFactory_()) {
    ibCfgDB_->SetSQLDialect(1);
    SetupConfigConnection(*ibCfgDB_, *mirrovan_);
    // Set here and not in SetupConfigConnection, so a connection that went through that method
    // alone gets no version check.
    ibCfgDB_->AfterConnect = [this](TIBDatabase& db) { IBCfgDBAfterConnect(db); };
    mirrovan_->SetConfigDatabase(ibCfgDB_.get());
    mirrovan_->NowAsUTC = false;
    mirrovan_->TraceSQL = false;
    iniTimer_->SetEnabled(false);
    iniTimer_->SetInterval(10000);
    iniTimer_->OnTimer = [this](THostTimer&) { IniTimerTimer(); };
    TCommandLine commandLine(ProgramCommandLine().Params());
    CheckIniChanges = CheckIniChangesSwitch(commandLine);
}

TMirroDataModule::~TMirroDataModule() {
    ShutDown();
    // Set before the connection closes, so that IBCfgDBAfterDisconnect no longer writes to a log.
    destroying_ = true;
    iniTimer_.reset();
    // The replicator lets go of the connection first, and is itself freed before the connection it
    // was using.
    mirrovan_->SetConfigDatabase(nullptr);
    ibCfgDB_->ForceClose();
    mirrovan_.reset();
    ibCfgDB_.reset();
}

void TMirroDataModule::ShutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    // This count is not given back, so later timer ticks return at once. The wait ends when the
    // count is 1, this method's own share; a caller that holds a count itself would wait for ever.
    BeginBusy();
    while (busyCount_.load() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    iniTimer_->SetEnabled(false);
    // All tasks are told to stop before the first is waited for, so they wind down side by side.
    StopAllTasks();
    tasks_.clear();  // each task waits for its run
}

void TMirroDataModule::BeginBusy() { ++busyCount_; }

// The count stops at 0. A plain decrement there would wrap the 8-bit value to 255, which would
// block the timer handler and keep ShutDown waiting. A failed exchange reloads value and tries
// again.
void TMirroDataModule::EndBusy() {
    uint8_t value = busyCount_.load();
    while (value > 0 && !busyCount_.compare_exchange_weak(value, static_cast<uint8_t>(value - 1))) {
    }
}

void TMirroDataModule::LogModule(uint8_t channel, const std::string& text) {
    if (mirrovan_) TLogger::LogTo(mirrovan_->DBLog, "", channel, text);
}

// The handler keeps a reference to expander, which must therefore live as long as the database can
// still connect.
void TMirroDataModule::SetupConfigConnection(TIBDatabase& database, TMirrovan& expander) {
    database.BeforeConnect = [this, &expander](TIBDatabase& db) { ConfigBeforeConnect(db, expander); };
    database.AfterDisconnect = [this](TIBDatabase& db) { IBCfgDBAfterDisconnect(db); };
}

void TMirroDataModule::OpenConfigConnection(TIBDatabase& database, TMirrovan& expander) {
    if (database.Connected()) return;
    // Filled in here as well, so a database without the BeforeConnect handler also opens with the
    // INI settings.
    ConfigBeforeConnect(database, expander);
    database.Open();
}

void TMirroDataModule::ConfigBeforeConnect(TIBDatabase& database, TMirrovan& expander) {
    IBCfgDBBeforeConnect(database, expander);
}

void TMirroDataModule::IBCfgDBBeforeConnect(TIBDatabase& database, TMirrovan& expander) {
    const std::string section = ConfigDatabaseSection();
    TMemIniFile& ini = ConfigIni();
    const std::string name = HostExpandVariables(expander, ini.ReadString(section, "DatabaseName", ""));
    CheckLocalServerThread(name, "CfgDB");
    database.SetDatabaseName(name);
    database.Params().SetValue("user_name", HostExpandVariables(expander, ini.ReadString(section, "User", "")));
    database.Params().SetValue("password", HostExpandPassword(expander, ini.ReadString(section, "Password", "")));
    database.Params().SetValue("lc_ctype", HostExpandVariables(expander, ini.ReadString(section, "CharSet", "NONE")));
    // Without the key the dialect is 3, which replaces the 1 set in the constructor.
    database.SetSQLDialect(ini.ReadInteger(section, "SQLDialect", 3));
}

void TMirroDataModule::IBCfgDBAfterConnect(TIBDatabase& database) {
    LogModule(0, "Cfg connected");
    // While this counter is above 0, connections are accepted whatever the version.
    if (SkipVersionCheck.load() > 0) return;
    const int state = HostCheckConfigVersion(*mirrovan_);
    if (state == 0) return;
    // Closed before the exception leaves, so that no caller goes on with a database of the wrong
    // version. State 1 can be cured by an upgrade; other non-zero states cannot.
    database.ForceClose();
    if (state == 1) throw EMirrovanError("Config database is not up to date. Upgrade it.", 1);
    throw EMirrovanError("Config database cannot be upgraded", 1);
}

void TMirroDataModule::IBCfgDBAfterDisconnect(TIBDatabase&) {
    if (!destroying_) LogModule(0, "Cfg disconnected");
}

void TMirroDataModule::InitServiceLogger(TStreamLogger& logger) {
    logger.SetAutoOpen(true);
    // This replaces the whole flag set, so ConfigureReplicator can add lfInsertName only after
    // this call.
    logger.LogFlags = TLogFormatFlags{lfStamp, lfAutoCR};
    logger.MaxLineLength = 0;
}

void TMirroDataModule::CreateLoggers(TMirrovan& replicator) {
    replicator.DBLog = replicator.AdoptLogger(std::make_unique<TFileLogger>());
    replicator.ReplLog = replicator.AdoptLogger(std::make_unique<TFileLogger>());
}

namespace {

// The prefix selects the keys: "DBLog" reads "DBLog.FileName" and so on. Loggers that are not file
// loggers are left as they are, and without a file name the output goes to /dev/null.
void ConfigureFileLog(TMirrovan& replicator, TLogger* logger, const std::string& section, const std::string& prefix) {
    auto* file = dynamic_cast<TFileLogger*>(logger);
    if (file == nullptr) return;
    file->SetLogFile(HostExpandVariables(replicator, ReadTaskString(section, prefix + ".FileName", "/dev/null")));
    file->MaxFileSize = ReadTaskInteger(section, prefix + ".MaxSize", 0);
    file->RotateCount = static_cast<uint16_t>(ReadTaskInteger(section, prefix + ".RotateCount", 0));
}

}  // namespace

void TMirroDataModule::ConfigureReplicator(TMirrovan& replicator, const std::string& section) {
    TLogger* dbLog = replicator.DBLog;
    TLogger* replLog = replicator.ReplLog;
    // Both pointers may name the same logger, which must be freed only once; the next line then
    // does it.
    if (dbLog != nullptr && dbLog != replLog) replicator.FreeLogger(dbLog);
    if (replLog != nullptr) replicator.FreeLogger(replLog);
    replicator.DBLog = nullptr;
    replicator.ReplLog = nullptr;

    CreateLoggers(replicator);
    if (auto* s = dynamic_cast<TStreamLogger*>(replicator.ReplLog)) InitServiceLogger(*s);
    if (auto* s = dynamic_cast<TStreamLogger*>(replicator.DBLog)) InitServiceLogger(*s);

    TStringList environment;
    for (const std::string& line : ConfigIni().ReadSectionValues(EnvironmentSection())) environment.Add(line);
    TCommandLine commandLine(ProgramCommandLine().Params());
    // Switches come after the INI lines, so that a value from the command line wins over one of
    // the same name.
    for (const auto& [name, value] : EnvironmentSwitches(commandLine)) environment.SetValue(name, value);
    // This has to precede ConfigureFileLog, which expands variables in the log file names through
    // this replicator.
    replicator.SetEnvironment(environment);

    replicator.ConfigDatabasePrefix = ReadTaskString(ConfigDatabaseSection(), "ObjPrefix", "");

    replicator.NowAsUTC = ReadTaskBool(section, "NowAsUTC", false);
    replicator.LogErrSQLCmds = ReadTaskBool(section, "DBLog.ErrSQLCmds", false);
    replicator.LogErrSQLParams = ReadTaskBool(section, "DBLog.ErrSQLParams", false);
    replicator.LogVerbose = ReadTaskBool(section, "Log.Verbose", false);
    replicator.LogName = ReadTaskString(section, "Log.Name", "");

    ConfigureFileLog(replicator, replicator.DBLog, section, "DBLog");
    if (replicator.ReplLog != replicator.DBLog) ConfigureFileLog(replicator, replicator.ReplLog, section, "ReplLog");

    if (!replicator.LogName.empty()) {
        if (auto* s = dynamic_cast<TStreamLogger*>(replicator.ReplLog)) s->LogFlags.Include(lfInsertName);
        if (replicator.DBLog != replicator.ReplLog)
            if (auto* s = dynamic_cast<TStreamLogger*>(replicator.DBLog)) s->LogFlags.Include(lfInsertName);
    }
}

// A failed connect is logged and swallowed, so LoadConfiguration still goes on to the tasks, whose
// sections come from the INI file.
void TMirroDataModule::OpenConfigDatabaseLogged() {
    try {
        OpenConfigDatabase();
    } catch (const std::exception& e) {
        LogModule(3, e.what());
    }
}

void TMirroDataModule::LoadConfiguration(bool reloadTasks, bool reconnect) {
    // This only sets flags and does not wait; on a reload the waiting happens when ClearTasks
    // destroys the tasks.
    StopAllTasks();
    if (reconnect && ibCfgDB_->Connected()) ibCfgDB_->Close();
    TMemIniFile& ini = ConfigIni();
    DisableAll = ini.ReadBool(SectionPrefix, "DisableAll", false);
    MultiThreading = ini.ReadBool(SectionPrefix, "MultiThreading", false);
    // Runs before tasks are loaded, because AddTask copies ConfigDatabasePrefix from the main
    // replicator.
    ConfigureReplicator(*mirrovan_, SectionPrefix);
    try {
        if (reloadTasks) {
            OpenConfigDatabaseLogged();
            LoadTasksFromSections();
        } else {
            // Without a reload the existing task objects stay and read their settings again by
            // name; with no tasks the database is not opened.
            if (!tasks_.empty()) OpenConfigDatabaseLogged();
            for (auto& task : tasks_) task->LoadTaskSettings(task->TaskName);
        }
    } catch (const std::exception& e) {
        LogModule(3, e.what());
    }
}

void TMirroDataModule::LoadTasksFromSections() {
    ClearTasks();
    // An empty task name yields the bare prefix of task sections; what follows it in a section
    // name is the task's name.
    const std::string begin = TMirrovanTask::TaskSectionName("");
    for (const std::string& section : ConfigIni().ReadSections()) {
        if (section.compare(0, begin.size(), begin) != 0) continue;
        // Appended before its settings are read, since Index is not known yet. It is then the last
        // element, so pop_back removes exactly this task when loading fails.
        TMirrovanTask& task = AddTask(std::make_unique<TMirrovanTask>(*this), -1);
        // A task whose settings cannot be loaded is left out; the others load.
        const std::string name = section.substr(begin.size());
        try {
            task.LoadTaskSettings(name);
        } catch (const std::exception& e) {
            LogModule(3, Format("Task \"{}\" is left out: {}", Trim(name), e.what()));
            tasks_.pop_back();
            continue;
        }
        // Keep the list ordered by Index; equal indexes keep their file order.
        size_t at = 0;
        while (at + 1 < tasks_.size() && tasks_[at]->Index <= task.Index) ++at;
        // With indexes 1 and 3 present and a new 2 at the end, at stops at position 1 and the task
        // moves in front of 3. If at reaches the last position, the task is already in place.
        if (at + 1 < tasks_.size()) {
            auto moved = std::move(tasks_.back());
            tasks_.pop_back();
            tasks_.insert(tasks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
        }
    }
    if (OnTasksChanged) OnTasksChanged(*this);
}

void TMirroDataModule::StopAllTasks() {
    if (AnyTaskRunning()) LogModule(0, "Stopping all tasks");
    // Returns without waiting; a task may still be running afterwards.
    for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it) (*it)->Stopping = true;
}

bool TMirroDataModule::AnyTaskRunning() const {
    for (const auto& task : tasks_)
        if (task->IsRunning()) return true;
    return false;
}

TMirrovanTask& TMirroDataModule::AddTask(std::unique_ptr<TMirrovanTask> task, int index) {
    task->ConfigDatabasePrefix = mirrovan_->ConfigDatabasePrefix;
    // The reference stays valid after the move, because only the pointer changes hands and the
    // task itself stays where it is.
    TMirrovanTask& added = *task;
    if (index < 0 || static_cast<size_t>(index) >= tasks_.size())
        tasks_.push_back(std::move(task));
    else
        tasks_.insert(tasks_.begin() + index, std::move(task));
    return added;
}

void TMirroDataModule::ClearTasks() { tasks_.clear(); }

void TMirroDataModule::IniTimerTimer() {
    // A tick that meets other busy work is dropped, not queued; the next one looks again.
    if (busyCount_.load() > 0 || !CheckIniChanges) return;
    BeginBusy();
    // Gives the count back on every way out, the early return and exceptions included; a lost
    // count would leave ShutDown waiting.
    struct TEndBusy {
        TMirroDataModule& m;
        ~TEndBusy() { m.EndBusy(); }
    } endBusy{*this};

    try {
        ConfigIni().UpdateFile();
    } catch (const std::exception& e) {
        LogModule(3, e.what());
    }
    if (ibCfgDB_->Connected()) ibCfgDB_->TestConnected();

    const std::string section = ConfigDatabaseSection();
    const std::string name = HostExpandVariables(*mirrovan_, ConfigIni().ReadString(section, "DatabaseName", ""));
    if (ibCfgDB_->Connected()) {
        const std::string user = HostExpandVariables(*mirrovan_, ConfigIni().ReadString(section, "User", ""));
        if (!name.empty()) {
            // Only name and user are compared, after expansion, so a change of password, character
            // set or dialect alone does not cause a reconnect.
            if (name == ibCfgDB_->DatabaseName() && ibCfgDB_->Params().Value("user_name") == user) return;
            LogModule(0, "INI file change, disconnecting and connecting..");
            if (AnyTaskRunning()) {
                // The first tick that finds running tasks asks them to stop, and later ticks do
                // not repeat it. The settings still differ from the open connection, so the first
                // tick after the last task has ended does the reload.
                if (!ReloadPending) StopAllTasks();
                ReloadPending = true;
            } else {
                LoadConfiguration(true, true);
                ReloadPending = false;
            }
        } else if (AnyTaskRunning()) {
            // An emptied database name waits for running tasks in the same way before the
            // connection is closed.
            if (!ReloadPending) StopAllTasks();
            ReloadPending = true;
        } else {
            LogModule(0, "INI file change, disconnecting..");
            ClearTasks();
            try {
                // If the orderly close fails, the connection is dropped by force, so the module
                // does not stay connected to a database no longer configured.
                ibCfgDB_->Close();
            } catch (...) {
                ibCfgDB_->ForceClose();
            }
            ReloadPending = false;
            if (OnTasksChanged) OnTasksChanged(*this);
        }
    } else if (!name.empty()) {
        // Reached at each tick while a name is set but no connection exists, so a failed connect
        // is tried again, and the task list is rebuilt each time.
        LoadConfiguration(true, true);
        LogModule(0, "INI file change, connecting..");
    }
}

}  // namespace mirro
