// mirroc: the command-line replicator. Runs one replication task described by
// its command line and the INI file, logs to the console and to files, and
// ends with an exit code:
//   0  usage shown, run completed, or run refused by a lock file
//   1  the module could not be created (INI file, configuration database,
//      task settings) or an error escaped the run call
//   2  the run itself failed (unknown type word, connection failure, an error
//      that ended the run)
#include <exception>
#include <memory>

#include "console/ConsoleOutput.h"
#include "engine/Mirrovan.h"
#include "host/ConfigIni.h"
#include "host/MirrovanTask.h"
#include "host/Switches.h"
#include "programs/replicator/ReplicatorModule.h"
#include "programs/replicator/UsageText.h"

namespace {

int RunReplicator() {
    using namespace mirro;
    EchoBanner();
    EchoLine("Command line replicator tool");
    EchoLine("");
    if (FindSwitch("H") || FindSwitch("?")) {
        EchoLine("");
        for (const std::string& block : ReplicatorUsageBlocks()) EchoLine(block);
        return 0;
    }
    SetProgramSuffix(".Server");

    std::unique_ptr<TMirroDataModule2> module;
    try {
        OpenIniFile(DefaultIniFileName, false);
        module = std::make_unique<TMirroDataModule2>();
    } catch (const std::exception& e) {
        EchoLine(e.what());
        return 1;
    }

    int exitCode = 0;
    try {
        TMirrovanTask& task = module->Task();
        task.RunTask(true);
        if (task.RunFailed) exitCode = 2;
    } catch (const std::exception& e) {
        TLogger::LogTo(module->Mirrovan().DBLog, "", 3, e.what());
        exitCode = 1;
    }
    module.reset();
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    mirro::SetProgramArguments(argc, argv);
    int exitCode = RunReplicator();
    mirro::CloseConfigIni();
    return exitCode;
}
