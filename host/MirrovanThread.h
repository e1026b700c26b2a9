#pragma once
// TMirrovanThread: executes one run of a task.
//
// Start(multiThreaded): with multiThreaded the run executes on a thread of its
// own and its end (the task's ThreadTerminated) is queued for the main thread;
// otherwise Execute runs in the calling thread and the end follows directly.
// Terminate marks the thread terminated: a terminated thread skips Execute.
// The task owns the thread object; Wait joins a thread of its own. On the main
// thread Wait keeps running the main-thread queue meanwhile, so that a run
// waiting for the main thread can finish.
//
// Execute: everything runs inside one error guard (an error is logged on the
// task's DBLog, channel 3, and ends the run; LastRun keeps its value):
//   1. a type outside 0..4 raises "No valid replication type specified";
//   2. the run's configuration connection: a new one with MultiThreading
//      (logged "Cfg connected", closed and freed at the end), else the module's;
//   3. the replicated-database connection: a new one with MultiThreading or
//      when SourceDatabase is not connected (types other than 4, connected by
//      ConnectSource), else SourceDatabase; type 4 connects its own;
//   4. the run line on ReplLog, then the engine run of the type;
//   5. LastRun := Now.
#include <atomic>
#include <thread>

namespace mirro {

class TMirrovanTask;

class TMirrovanThread {
public:
    explicit TMirrovanThread(TMirrovanTask& task) : Task(task) {}
    ~TMirrovanThread();
    TMirrovanThread(const TMirrovanThread&) = delete;
    TMirrovanThread& operator=(const TMirrovanThread&) = delete;

    TMirrovanTask& Task;

    void Start(bool multiThreaded);
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_.load(); }
    bool MultiThreaded() const { return multiThreaded_; }
    void Wait();

    void Execute();

private:
    void Run();
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool multiThreaded_ = false;
    std::thread thread_;
};

}  // namespace mirro
