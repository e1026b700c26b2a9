/*
 * Keeps one INI object for the whole process in a function-local static holder, and turns file
 * names into full paths. OpenIniFile resolves the name from the command line, frees the old object
 * and builds the new one. ConfigIni hands out a reference into the holder, which dangles once
 * OpenIniFile or CloseConfigIni has replaced the object, so it must be fetched again after either.
 */
#include "host/ConfigIni.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mirro {

namespace {

// Owns ConfigIni; writes it back at program end.
struct TConfigIniHolder {
    std::unique_ptr<TMemIniFile> ini = std::make_unique<TMemIniFile>();

    // Frees the object; a TIniFile writes itself back when modified.
    void Free() {
        try {
            ini.reset();
        } catch (...) {
        }
        // An empty object takes the place at once, because ConfigIni dereferences the pointer
        // without a test.
        ini = std::make_unique<TMemIniFile>();
    }
    // Program end: written back when modified, whatever its kind, then freed.
    void Finalize() {
        try {
            ini->UpdateFile();
        } catch (...) {
        }
        Free();
    }
    ~TConfigIniHolder() {
        try {
            if (ini) ini->UpdateFile();
        } catch (...) {
        }
    }
};

// Built at the first call, so initializers of other static objects can use it too.
TConfigIniHolder& Holder() {
    static TConfigIniHolder holder;
    return holder;
}

std::string& ProgramSuffixStore() {
    static std::string suffix;
    return suffix;
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and on; any other
    // error gives the root.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

std::string ConfigDatabaseSection() { return SectionPrefix + ".ConfigDatabase"; }
std::string EnvironmentSection() { return SectionPrefix + ".Environment"; }

const std::string& ProgramSuffix() { return ProgramSuffixStore(); }
void SetProgramSuffix(const std::string& suffix) { ProgramSuffixStore() = suffix; }
std::string ProgramSection() { return SectionPrefix + ProgramSuffix(); }

TMemIniFile& ConfigIni() { return *Holder().ini; }

std::string ExpandFileName(const std::string& name) {
    std::string path;
    if (!name.empty() && name[0] == '/')
        path = name;
    else if (name == "~" || name.rfind("~/", 0) == 0)
        path = HomeDirectory() + "/" + name.substr(1);
    else
        path = CurrentDirectory() + "/" + name;

    // "/etc/../var//x/." pushes etc, drops it at "..", then pushes var and x, giving "/var/x". A
    // ".." at the root has nothing to drop and is ignored.
    std::vector<std::string> steps;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(pos, end - pos);
        pos = end + 1;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
            continue;
        }
        steps.push_back(std::move(step));
    }
    std::string result;
    for (const std::string& step : steps) result += "/" + step;
    return result.empty() ? "/" : result;
}

std::string IniFileName(TCommandLine& commandLine, const std::string& defaultName) {
    std::string name = defaultName;
    commandLine.GetSwitchValue(IniFileSwitch, sfAsWritten | sfUpperCase, name);
    return ExpandFileName(name);
}

void OpenIniFile(const std::string& defaultName, bool memoryKind) {
    std::string fileName = IniFileName(ProgramCommandLine(), defaultName);
    TConfigIniHolder& holder = Holder();
    // Freed before the new object is built, so that when both name the same file, changes written
    // back are there to be read again.
    holder.Free();
    if (memoryKind)
        holder.ini = std::make_unique<TMemIniFile>(fileName);
    else
        holder.ini = std::make_unique<TIniFile>(fileName);
}

void CloseConfigIni() { Holder().Finalize(); }

}  // namespace mirro
