/*
 * Takes one run of a task from start to hand-back. Start calls Execute in the caller's thread or
 * has Run do it on a new one, and the task's ThreadTerminated follows directly or through the
 * main-thread queue. Execute chooses the connections, calls the engine method for the replication
 * type and turns exceptions into RunFailed and a log line. Scope guards undo what a run changes on
 * the task, so success and failure share one clean-up path.
 */
#include "host/MirrovanThread.h"

#include <memory>

#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "engine/MirrovanError.h"
#include "engine/logging/StreamLogger.h"
#include "host/DataModule.h"
#include "host/MirrovanTask.h"

namespace mirro {

// Joins before thread_ is destroyed, since destroying a std::thread that is still joinable ends
// the process.
TMirrovanThread::~TMirrovanThread() { Wait(); }

void TMirrovanThread::Wait() {
    // A run in the caller's thread leaves nothing to join, and a thread cannot join itself.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    // The run may be blocked on work queued for the main thread, so a bare join here could wait
    // forever. The loop serves that queue until Execute has returned; the join then covers only
    // the last steps of Run.
    if (IsMainThread())
        while (!finished_.load()) CheckSynchronize(10);
    thread_.join();
}

void TMirrovanThread::Start(bool multiThreaded) {
    multiThreaded_ = multiThreaded;
    if (multiThreaded) {
        thread_ = std::thread([this] { Run(); });
        return;
    }
    Execute();
    Terminate();
    // Frees this object: nothing may follow.
    Task.ThreadTerminated(this);
}

void TMirrovanThread::Run() {
    Execute();
    // Set only after Execute has returned, because Wait stops serving the main-thread queue as
    // soon as it sees this flag.
    finished_ = true;
    // The end is handled on the main thread, unless the task is gone by then
    // (its destructor has joined this thread).
    std::weak_ptr<TMirrovanTask*> alive = Task.alive_;
    TMirrovanThread* self = this;
    // The weak pointer is locked before self is used: the task owns this object, so once the task
    // is gone self dangles too.
    Queue([alive, self] {
        if (auto task = alive.lock()) (*task)->ThreadTerminated(self);
    });
}

namespace {

// Connections of one run, released in every case.
struct TRunConnections {
    // The own pointers stay null when the run borrows the module's or the task's connection, and a
    // borrowed connection is left open at the end.
    TMirrovanTask& task;
    std::unique_ptr<TIBDatabase> ownConfig;
    std::unique_ptr<TIBDatabase> ownDatabase;

    ~TRunConnections() {
        task.OnUpdateStatus = nullptr;
        if (ownDatabase) ownDatabase->ForceClose();
        ownDatabase.reset();
        // The task lets go of the configuration connection before ownConfig is freed, so it is not
        // left with a dangling pointer.
        task.SetConfigDatabase(nullptr);
        if (ownConfig) {
            // An exception leaving a destructor would end the process, so a failing Close falls
            // back to ForceClose.
            try {
                ownConfig->Close();
            } catch (...) {
                ownConfig->ForceClose();
            }
        }
        ownConfig.reset();
    }
};

// Removes lfStamp from a logger for one scope.
struct TNoStamp {
    TStreamLogger* logger;
    bool had;
    // A null logger or one of another class gives a null cast, and the guard then does nothing.
    // The member order matters, since had is initialized from logger.
    explicit TNoStamp(TLogger* l)
        : logger(dynamic_cast<TStreamLogger*>(l)), had(logger && logger->LogFlags.Has(lfStamp)) {
        if (had) logger->LogFlags.Exclude(lfStamp);
    }
    ~TNoStamp() {
        // Put back only if it was set before, so a logger configured without stamps stays that
        // way.
        if (had) logger->LogFlags.Include(lfStamp);
    }
};

}  // namespace

// Leaves no exception to the caller: on a thread of its own an escaping one would end the process.
// A run terminated beforehand returns before it is counted and leaves the task's state as it was.
void TMirrovanThread::Execute() {
    if (Terminated()) return;
    TMirrovanTask& task = Task;
    TMirroDataModule& module = task.Module();
    // Pairs RunBegins with RunEnds on every way out. It is declared outside the try block, so the
    // run still counts while a handler logs its error.
    struct TRunCount {
        TMirroDataModule& module;
        explicit TRunCount(TMirroDataModule& m) : module(m) { module.RunBegins(); }
        ~TRunCount() { module.RunEnds(); }
    } runCount(module);
    try {
        {
            // Checked before any connection is made: type 5, for example, goes straight to the
            // handler below.
            if (task.ReplType < rtOnline || task.ReplType > rtSynchronization)
                throw EMirrovanError("No valid replication type specified", 1);
            // Lives in the inner block, so the connections are released before LastRun is set, and
            // on an error before the handlers log.
            TRunConnections run{task, nullptr, nullptr};

            TIBDatabase* config = &module.IBCfgDB();
            if (multiThreaded_) {
                run.ownConfig = std::make_unique<TIBDatabase>();
                module.SetupConfigConnection(*run.ownConfig, task);
                config = run.ownConfig.get();
            }
            task.SetConfigDatabase(config);
            if (!config->Connected()) {
                // A connection of the run's own is opened with the task as replicator, the shared
                // one with the module's. A shared connection that is already open is used as it
                // is.
                module.OpenConfigConnection(*config, run.ownConfig ? static_cast<TMirrovan&>(task) : module.Mirrovan());
                if (run.ownConfig) task.LogDB(0, "Cfg connected");
            }

            TIBDatabase* database = nullptr;
            // Synchronization leaves database null, and its call below takes no database argument.
            if (task.ReplType != rtSynchronization) {
                // SourceDatabase is borrowed only by a run in the caller's thread that finds it
                // connected; any other run opens a connection that ends with it.
                if (multiThreaded_ || !task.SourceDatabase().Connected()) {
                    run.ownDatabase = std::make_unique<TIBDatabase>();
                    task.ConnectSource(task, *run.ownDatabase);
                    database = run.ownDatabase.get();
                } else {
                    database = &task.SourceDatabase();
                }
            }
            task.OnUpdateStatus = [&task](TMirrovan&, uint32_t aTicks, uint32_t aCnt) {
                task.UpdateStatus(aTicks, aCnt);
            };

            task.LogRepl(0, task.RunLine());
            // Each type gets its own selection of option bits. With ReplOptions 19 (16 + 2 + 1),
            // online passes 3, online from a target 18, offline source 2 and offline target the
            // full 19.
            const uint16_t options = task.ReplOptions;
            switch (task.ReplType) {
                case rtOnline:
                    task.ReplicateOnline(*database, task.DBObjPrefix, task.SchemaIds, task.GroupIds, task.TgtDBIds,
                                         static_cast<uint16_t>(options & ~16u));
                    break;
                case rtOnlineTarget:
                    task.ReplicateOnline(*database, task.DBObjPrefix, task.SchemaIds, task.GroupIds, task.TgtDBIds,
                                         static_cast<uint16_t>((options & ~1u) | 16u));
                    break;
                case rtOfflineSource:
                    task.ReplicateOfflineSource(*database, task.DBObjPrefix, task.SchemaIds, task.GroupIds,
                                                task.TgtDBIds, task.OfflineDir, task.ReceiveData, task.SendData,
                                                task.ResendData, static_cast<uint16_t>(options & 2u));
                    break;
                case rtOfflineTarget:
                    task.ReplicateOfflineTarget(*database, task.DBObjPrefix, task.SchemaIds, task.GroupIds,
                                                task.TgtDBIds, task.OfflineDir, task.ReceiveData, task.SendData,
                                                task.ResendData, options);
                    break;
                case rtSynchronization: {
                    // The stamp is off for this case only and returns at its closing brace, also
                    // when Synchronize throws.
                    TNoStamp noStamp(task.ReplLog);
                    task.Synchronize(task.DBSchemaId, task.GroupIds, task.TgtDBIds);
                    break;
                }
                default:
                    break;
            }
            // A package that could not be sent or fetched, a target whose
            // connection was lost or could not be made, or a target not ready
            // for a change, leaves the run incomplete, although the rest of
            // it went on.
            if (task.RunFaults() > 0) task.RunFailed = true;
        }
        // A run that only counted faults still moves LastRun, although RunFailed is set; an
        // exception skips this line.
        task.LastRun = task.Now();
    } catch (const std::exception& e) {
        task.RunFailed = true;
        task.LogDB(3, e.what());
    } catch (...) {
        task.RunFailed = true;
        task.LogDB(3, "Unknown error");
    }
}

}  // namespace mirro
