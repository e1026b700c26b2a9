// mirroc: the command-line replicator. Runs one replication task described by
// its command line and the INI file, logs to the console and to files, and
// ends with an exit code:
//   0  usage shown, run completed, or run refused by a lock file
//   1  the module could not be created (INI file, configuration database,
//      task settings) or an error escaped the run call
//   2  the run itself failed (unknown type word, connection failure, an error
//      that ended the run)
#include <string>

#include "console/ConsoleOutput.h"
#include "console/ConsoleProgram.h"
#include "host/MirrovanTask.h"
#include "programs/replicator/ReplicatorModule.h"
#include "programs/replicator/UsageText.h"

int main(int argc, char** argv) {
    using namespace mirro;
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
        return task.RunFailed ? 2 : 0;
    });
}
