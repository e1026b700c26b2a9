#pragma once
// Helpers of the host tests: the program's command line, an INI file selected
// through /I:, and a data module whose loggers write into files of a folder.
#include <string>
#include <vector>

#include "host/ConfigIni.h"
#include "host/Switches.h"
#include "tests/host/TempDir.h"

namespace mirro::test {

inline void SetArgs(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"prog"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    SetProgramArguments(static_cast<int>(argv.size()), argv.data());
}

// Writes the INI text into dir and opens it as ConfigIni through /I:
// (followed by extra switches).
inline void UseIni(const TempDir& dir, const std::string& text, std::vector<std::string> extra = {}) {
    const std::string file = dir.File("mirro.conf");
    WriteFile(file, text);
    extra.insert(extra.begin(), "/I:" + file);
    SetArgs(extra);
    OpenIniFile(DefaultIniFileName, false);
}

// Common-section lines that send both logs into files of dir.
inline std::string LogFileLines(const TempDir& dir) {
    return "DBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" + dir.File("repl.log") + "\n";
}

inline void ResetProgram() {
    CloseConfigIni();
    SetArgs({});
}

}  // namespace mirro::test
