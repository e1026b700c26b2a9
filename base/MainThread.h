#pragma once
// The main-thread queue (process-wide): work that other threads hand to the
// main thread, which runs it when it calls CheckSynchronize. The main thread is
// the process's initial thread.
#include <functional>

namespace mirro {

bool IsMainThread();

// On the main thread: runs fn now. On another thread: queues fn and blocks
// until the main thread has run it (in CheckSynchronize); an exception thrown
// by fn is raised again in the caller. Blocks for ever when the main thread
// never pumps the queue.
void Synchronize(std::function<void()> fn);

// Queues fn for the main thread and returns at once (also on the main thread:
// it runs at the next CheckSynchronize). An exception thrown by a queued fn
// leaves CheckSynchronize on the main thread; the work queued after it stays
// queued for the next call.
void Queue(std::function<void()> fn);

// Main thread: runs all pending work in the order it was queued and returns
// true when it ran any. When nothing is pending it first waits up to
// timeoutMs milliseconds for work to arrive. Other threads: returns false.
bool CheckSynchronize(int timeoutMs = 0);

// True when work is waiting for the main thread.
bool SyncPending();

// Called (on the queuing thread, without locks held) each time work is
// queued, so that an event loop can wake its main thread (e.g. post an event
// that calls CheckSynchronize). Empty by default.
void SetWakeMainThread(std::function<void()> wake);

}  // namespace mirro
