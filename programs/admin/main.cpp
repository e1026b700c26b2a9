// mirroinst: the command-line administration tool. Performs one installation
// or maintenance command (first plain parameter) with the ids and options of
// its switches, and ends with an exit code:
//   0  usage shown, or the command completed
//   1  the module could not be created (INI file), the configuration
//      connection or its version check failed, the command is unknown (or
//      missing), or the command failed
#include <string>

#include "console/ConsoleOutput.h"
#include "console/ConsoleProgram.h"
#include "db/IBDatabase.h"
#include "programs/admin/AdminModule.h"
#include "programs/admin/UsageText.h"

int main(int argc, char** argv) {
    using namespace mirro;
    using namespace mirro::inst;
    TConsoleProgram program;
    program.Title = "Command line replication manager and install tool";
    program.ShowUsage = [] {
        std::string usage;
        for (const std::string& block : AdminUsageBlocks()) usage += block;
        EchoLine(usage);
    };
    program.Suffix = ".Manager";
    return ModuleProgramMain<TMirroDataModule2>(argc, argv, program, [](TMirroDataModule2& module) {
        // The connection settings (INI values and command-line overrides) are
        // in place before anything connects the configuration database.
        TIBDatabase& config = module.IBCfgDB();
        if (config.BeforeConnect) config.BeforeConnect(config);
        if (!CommandNeedsNoConfigConnection(module.Command)) config.Open();
        return RunAdminCommand(module) ? 0 : 1;
    });
}
