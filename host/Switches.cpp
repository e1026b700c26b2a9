/*
 * Scans a parameter list for switches and plain parameters. FindSwitch moves the scan position to
 * a hit, and GetSwitchValue cuts the value out of the parameter found there. The process-wide
 * functions apply the same scan to one stored command line, which has to be set before they can
 * find anything.
 */
#include "host/Switches.h"

#include "base/IniFile.h"

namespace mirro {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A "-" parameter is always a switch. A "/" parameter is one only when the part
// before its first ":" holds no further "/": "/I:/etc/mirro.conf", "/H" and
// "/S:1,2" are switches, while an absolute path such as "/tmp/p.mvg" or
// "/a/b:c" is a plain parameter.
bool IsSwitch(const std::string& param) {
    if (param.empty()) return false;
    if (param[0] == '-') return true;
    if (param[0] != '/') return false;
    const size_t colon = param.find(':');
    const size_t slash = param.find('/', 1);
    return slash == std::string::npos || (colon != std::string::npos && slash > colon);
}

}  // namespace

TCommandLine TCommandLine::FromMain(int argc, const char* const* argv) {
    std::vector<std::string> params;
    // A null entry becomes an empty parameter, which keeps the later positions in step with argv.
    for (int i = 1; i < argc; ++i) params.emplace_back(argv[i] ? argv[i] : "");
    return TCommandLine(std::move(params));
}

bool TCommandLine::FindSwitch(const std::string& name, int flags) {
    if (flags & sfContinue)
        ++switchIndex_;
    else
        switchIndex_ = 1;
    // SetSwitchIndex accepts any number, so a negative one is raised to the first parameter before
    // it is used as an index.
    if (switchIndex_ < 1) switchIndex_ = 1;
    const bool caseSensitive = (flags & sfCaseSensitive) != 0;
    const std::string wanted = caseSensitive ? name : Upper(name);

    for (; switchIndex_ <= ParamCount(); ++switchIndex_) {
        const std::string& p = params_[switchIndex_ - 1];
        if (IsSwitch(p)) {
            if (wanted.empty()) continue;
            // A parameter shorter than the name gives a shorter head and cannot match.
            std::string head = p.substr(1, wanted.size());
            if (!caseSensitive) head = Upper(head);
            if (head == wanted) return true;
        } else if (wanted.empty()) {
            return true;
        }
    }
    // Also pulls the position back when repeated sfContinue calls have moved it further past the
    // end.
    switchIndex_ = ParamCount() + 1;
    return false;
}

bool TCommandLine::GetSwitchValue(const std::string& name, int flags, std::string& value) {
    if (!FindSwitch(name, flags)) return false;
    std::string v = params_[switchIndex_ - 1];
    // The extra one is the leading "/" or "-": for the name "I:", "/I:/etc/mirro.conf" loses three
    // characters and leaves "/etc/mirro.conf".
    if (!name.empty()) v.erase(0, name.size() + 1);
    if (!(flags & sfAsWritten)) {
        if (flags & sfUpperCase)
            v = Upper(v);
        else if (flags & sfLowerCase)
            v = Lower(v);
    }
    value = std::move(v);
    return true;
}

namespace {
TCommandLine& ProgramCommandLineStore() {
    static TCommandLine commandLine;
    return commandLine;
}
}  // namespace

void SetProgramArguments(int argc, const char* const* argv) {
    ProgramCommandLineStore() = TCommandLine::FromMain(argc, argv);
}

void TakeProgramArguments(int argc, char** argv) {
    // Must come first: the loop below overwrites the strings that this call copies.
    SetProgramArguments(argc, argv);
    const std::string name = PasswordSwitch;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string param = argv[i];
        if (!IsSwitch(param) || Upper(param.substr(1, name.size())) != name) continue;
        // Overwrites in place and keeps the length, so "/P:abc" becomes "/P:***". The match above
        // proves that the start lies within the string.
        for (char* c = argv[i] + 1 + name.size(); *c != '\0'; ++c) *c = '*';
    }
}

TCommandLine& ProgramCommandLine() { return ProgramCommandLineStore(); }

bool FindSwitch(const std::string& name, int flags) { return ProgramCommandLine().FindSwitch(name, flags); }

bool GetSwitchValue(const std::string& name, int flags, std::string& value) {
    return ProgramCommandLine().GetSwitchValue(name, flags, value);
}

std::vector<std::pair<std::string, std::string>> EnvironmentSwitches(TCommandLine& commandLine) {
    std::vector<std::pair<std::string, std::string>> result;
    // With sfContinue the search begins one after this index, so 0 makes it start at the first
    // parameter.
    commandLine.SetSwitchIndex(0);
    std::string value;
    while (commandLine.GetSwitchValue(EnvironmentSwitch, sfContinue | sfAsWritten | sfUpperCase, value)) {
        size_t eq = value.find('=');
        // "A=b=c" gives "A" and "b=c", while "=x" and "A" are skipped.
        if (eq == std::string::npos || eq == 0) continue;
        result.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
    return result;
}

bool CheckIniChangesSwitch(TCommandLine& commandLine) {
    std::string text;
    int value = 1;
    // Set again after a failed parse, so the result does not depend on what the parser left in
    // value. "/IC:0" and negative numbers give false.
    if (commandLine.GetSwitchValue(IniChangesSwitch, 0, text) && !TryParseIniInteger(text, value)) value = 1;
    return value > 0;
}

}  // namespace mirro
