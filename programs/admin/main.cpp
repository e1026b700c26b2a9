// mirroinst: the command-line administration tool. Performs one installation
// or maintenance command (first plain parameter) with the ids and options of
// its switches, and ends with an exit code:
//   0  usage shown, or the command completed
//   1  the module could not be created (INI file), the configuration
//      connection or its version check failed, the command is unknown (or
//      missing), or the command failed
#include <exception>
#include <memory>
#include <string>

#include "console/ConsoleOutput.h"
#include "db/IBDatabase.h"
#include "engine/Logger.h"
#include "engine/Mirrovan.h"
#include "host/ConfigIni.h"
#include "host/Switches.h"
#include "programs/admin/AdminModule.h"
#include "programs/admin/UsageText.h"

namespace {

int RunAdminTool() {
    using namespace mirro;
    using namespace mirro::inst;
    EchoBanner();
    EchoLine("Command line replication manager and install tool");
    EchoLine("");
    if (FindSwitch("H") || FindSwitch("?")) {
        std::string usage;
        for (const std::string& block : AdminUsageBlocks()) usage += block;
        EchoLine(usage);
        return 0;
    }
    SetProgramSuffix(".Manager");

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
        // The connection settings (INI values and command-line overrides) are
        // in place before anything connects the configuration database.
        TIBDatabase& config = module->IBCfgDB();
        if (config.BeforeConnect) config.BeforeConnect(config);
        if (!CommandNeedsNoConfigConnection(module->Command)) config.Open();
        if (!RunAdminCommand(*module)) exitCode = 1;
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
    int exitCode = RunAdminTool();
    mirro::CloseConfigIni();
    return exitCode;
}
