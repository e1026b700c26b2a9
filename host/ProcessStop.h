#pragma once
// The stop request of the whole process: a program sets it when it is told to
// end (SIGTERM, SIGINT; mirroc also SIGHUP). From then on every task's
// StopRequested answers true, so a run stops at its next step (after it has
// committed or rolled back the batch in hand) and no new run starts.
//
// RequestProcessStop may be called from any thread (it only stores the
// signal number in a lock-free atomic); the first request is kept.
// ResetProcessStop is for tests that run several programs' worth of work in
// one process.
#include <string>

namespace mirro {

void RequestProcessStop(int signal);
// The signal of the stop request; 0 while none was made.
int ProcessStopSignal();
void ResetProcessStop();

// "SIGTERM", "SIGINT", "SIGHUP", ... or "signal <n>".
std::string SignalName(int signal);

}  // namespace mirro
