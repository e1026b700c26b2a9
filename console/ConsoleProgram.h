#pragma once
// The start-up shared by the command-line programs built around a data
// module: the banner and the program's title line, the usage on /H or /?
// (exit code 0), the program suffix of the INI sections, the INI file and the
// data module (an error there is echoed, exit code 1), then the program's own
// run (its exit code; an error escaping it is logged on DBLog level 3, exit
// code 1). The module is destroyed and the INI file closed before returning.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "console/ConsoleOutput.h"
#include "engine/Mirrovan.h"
#include "engine/logging/Logger.h"
#include "host/ConfigIni.h"
#include "host/Switches.h"

namespace mirro {

struct TConsoleProgram {
    std::string Title;                // the line after the banner
    std::function<void()> ShowUsage;  // echoes the usage text
    std::string Suffix;               // SetProgramSuffix
};

template <class Module>
int RunModuleProgram(const TConsoleProgram& program, const std::function<int(Module&)>& run) {
    EchoBanner();
    EchoLine(program.Title);
    EchoLine("");
    if (FindSwitch("H") || FindSwitch("?")) {
        program.ShowUsage();
        return 0;
    }
    SetProgramSuffix(program.Suffix);

    std::unique_ptr<Module> module;
    try {
        OpenIniFile(DefaultIniFileName, false);
        module = std::make_unique<Module>();
    } catch (const std::exception& e) {
        EchoLine(e.what());
        return 1;
    }

    int exitCode = 0;
    try {
        exitCode = run(*module);
    } catch (const std::exception& e) {
        TLogger::LogTo(module->Mirrovan().DBLog, "", 3, e.what());
        exitCode = 1;
    }
    module.reset();
    return exitCode;
}

// main's body: the process arguments, RunModuleProgram, the INI file closed.
template <class Module>
int ModuleProgramMain(int argc, char** argv, const TConsoleProgram& program, const std::function<int(Module&)>& run) {
    TakeProgramArguments(argc, argv);
    const int exitCode = RunModuleProgram<Module>(program, run);
    CloseConfigIni();
    return exitCode;
}

}  // namespace mirro
