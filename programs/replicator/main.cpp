// mirroc: the command-line replicator. Runs one replication task described by
// its command line and the INI file, logs to the console and to files, and
// ends with an exit code:
//   0  usage shown, run completed, or run refused by a lock file
//   1  the module could not be created (INI file, configuration database,
//      task settings) or an error escaped the run call
//   2  the run itself failed (unknown type word, connection failure of the
//      source, a target or the configuration, a target not ready for a change
//      of a table, an error that ended the run) or was stopped by a signal
//      before it ended; the changes it could not apply are kept for the next
//      run
// SIGTERM, SIGINT and SIGHUP stop the run at its next step: the batch in hand
// is committed or rolled back, nothing uncommitted is retired, the
// connections are closed.
#include <signal.h>

#include <string>

#include "base/Format.h"
#include "console/ConsoleOutput.h"
#include "console/ConsoleProgram.h"
#include "console/SignalWatch.h"
#include "host/MirrovanTask.h"
#include "host/ProcessStop.h"
#include "programs/replicator/ReplicatorModule.h"
#include "programs/replicator/UsageText.h"

int main(int argc, char** argv) {
    using namespace mirro;
    // First, before any thread exists (see TSignalWatch).
    TSignalWatch signals({SIGTERM, SIGINT, SIGHUP}, [](int signal) {
        RequestProcessStop(signal);
        EchoLine(Format("Signal {} received: the run stops after its current step", SignalName(signal)));
    });
    TConsoleProgram program;
    program.Title = "Command line replicator tool";
    program.ShowUsage = [] {
        EchoLine("");
        for (const std::string& block : ReplicatorUsageBlocks()) EchoLine(block);
    };
    program.Suffix = ".Server";
    return ModuleProgramMain<TMirroDataModule2>(argc, argv, program, [](TMirroDataModule2& module) {
        TMirrovanTask& task = module.Task();
        task.RunTask(true);
        return task.RunFailed || task.RunStopped ? 2 : 0;
    });
}
