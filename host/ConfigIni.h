#pragma once
// The process-wide INI object and the names of its sections.
//
// ConfigIni is the INI file every program reads its settings from. Until
// OpenIniFile is called it is an empty object without a file. OpenIniFile
// chooses the file: the value of the switch /I: (as written) or else the
// default name, expanded to a full path (ExpandFileName). The previous object is
// freed first (a file-kind object writes itself back then, when modified). At
// program end the object is written back when modified and freed; errors at
// that moment are ignored. Nothing is written while the program has changed
// nothing. Used from the main thread; the object itself serializes its
// operations.
//
// Sections: SectionPrefix alone is the common section (global keys and the
// program's own replicator); SectionPrefix + ".ConfigDatabase", + ".Environment",
// + ".Task." + a task name, + ProgramSuffix (".Manager", ".Server").
#include <string>

#include "base/IniFile.h"
#include "host/Switches.h"

namespace mirro {

inline const std::string SectionPrefix{"Mirrovan"};
inline const std::string DefaultIniFileName{"/etc/mirro.conf"};

std::string ConfigDatabaseSection();  // "Mirrovan.ConfigDatabase"
std::string EnvironmentSection();     // "Mirrovan.Environment"

// Set by a program's main block before its data module is created.
const std::string& ProgramSuffix();
void SetProgramSuffix(const std::string& suffix);
std::string ProgramSection();  // SectionPrefix + ProgramSuffix

TMemIniFile& ConfigIni();

// Opens ConfigIni on the file that IniFileName selects from the program's
// command line; memoryKind false gives a TIniFile. EIniFileError when the file
// exists but cannot be read (ConfigIni is then an empty object without a file).
void OpenIniFile(const std::string& defaultName, bool memoryKind);

// Writes ConfigIni back when modified and frees it (errors ignored); ConfigIni
// is then an empty object without a file. Also done at program end.
void CloseConfigIni();

// The file named by /I: (as written), else defaultName, expanded.
std::string IniFileName(TCommandLine& commandLine, const std::string& defaultName);

// Full path: a name beginning with "/" stays, "~" or "~/..." starts at the
// user's home directory, any other name is taken relative to the current
// directory; "." and ".." steps and doubled "/" are resolved without looking
// at the file system.
std::string ExpandFileName(const std::string& name);

}  // namespace mirro
