#pragma once
// Command-line switches.
//
// TCommandLine holds a program's parameters (without the program name) and the
// scan position shared by FindSwitch and GetSwitchValue. A switch begins with
// "/" or "-" followed by its name; a name is matched as a prefix of what
// follows that first character, so a value switch is looked for with its ":"
// ("I:", "E:") and a flag switch without ("TRACESQL"): the name "SIL" finds
// /SILENT, and "I" would also find /IC:0. Without sfCaseSensitive the name and
// the parameter are compared in upper case. An empty name looks for the first
// plain parameter (one that is no switch); an empty parameter counts as a
// plain parameter. A parameter beginning with "/" is a switch only when the part
// before its first ":" holds no further "/", so an absolute path ("/tmp/p.mvg",
// "/a/b:c") is a plain parameter while "/I:/etc/mirro.conf" stays a switch.
//
// SwitchIndex is 1-based among the parameters: after a hit it stands on the hit,
// after a miss one above the number of parameters. A call without sfContinue
// starts at the first parameter; with sfContinue it starts one after
// SwitchIndex, so every occurrence of a switch is read by setting SwitchIndex
// to 0 and calling with sfContinue until the answer is false.
//
// The process's own command line (SetProgramArguments, ProgramCommandLine) is
// set once by the program's main block and used from the main thread only; the
// free functions FindSwitch and GetSwitchValue scan it.
#include <string>
#include <utility>
#include <vector>

namespace mirro {

enum TSwitchFlag : int {
    sfCaseSensitive = 1,  // compare the name with case
    sfUpperCase = 2,      // value in upper case
    sfLowerCase = 4,      // value in lower case (when sfUpperCase is not set)
    sfContinue = 8,       // continue after the last hit
    sfAsWritten = 16,     // value exactly as written (wins over 2 and 4)
};

// Switch names read by the host.
inline constexpr const char* IniFileSwitch = "I:";      // INI file name
inline constexpr const char* EnvironmentSwitch = "E:";  // name=value, repeatable
inline constexpr const char* TraceSqlSwitch = "TRACESQL";
inline constexpr const char* IniChangesSwitch = "IC:";  // INI-change check, 0 = off
inline constexpr const char* PasswordSwitch = "P:";     // password of the configuration database

class TCommandLine {
public:
    TCommandLine() = default;
    explicit TCommandLine(std::vector<std::string> params) : params_(std::move(params)) {}
    // argv[0] is the program name and no parameter.
    static TCommandLine FromMain(int argc, const char* const* argv);

    const std::vector<std::string>& Params() const { return params_; }
    int ParamCount() const { return static_cast<int>(params_.size()); }

    int SwitchIndex() const { return switchIndex_; }
    void SetSwitchIndex(int index) { switchIndex_ = index; }

    bool FindSwitch(const std::string& name, int flags = 0);
    // On a hit, value := the parameter less "/" or "-" and the name (the whole
    // parameter for an empty name), then cased by the flags; value is left
    // unchanged without a hit.
    bool GetSwitchValue(const std::string& name, int flags, std::string& value);

private:
    std::vector<std::string> params_;
    int switchIndex_ = 0;
};

void SetProgramArguments(int argc, const char* const* argv);
// SetProgramArguments for a program's main block, which then blanks the value
// of every password switch (/P: or -P:, any case) in the process's own
// argument strings: the copy keeps the password, while /proc/<pid>/cmdline
// and ps show "/P:" followed by "*" in its place.
void TakeProgramArguments(int argc, char** argv);
TCommandLine& ProgramCommandLine();

bool FindSwitch(const std::string& name, int flags = 0);
bool GetSwitchValue(const std::string& name, int flags, std::string& value);

// Every /E:name=value in command-line order, as written; a value without "="
// or with nothing before it is passed over; the value is everything after the
// first "=". Moves the scan position.
std::vector<std::pair<std::string, std::string>> EnvironmentSwitches(TCommandLine& commandLine);

// Whether the INI-change check is on: the integer value of /IC: is above 0;
// on when the switch is absent or its value is not a number.
bool CheckIniChangesSwitch(TCommandLine& commandLine);

}  // namespace mirro
