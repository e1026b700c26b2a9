#pragma once
// Readers of keys that fall back from a replicator's own section (a task
// section, or the common section itself) to the common section SectionPrefix:
// the key is read in the common section with the caller's default, and then in
// the given section with that result as the default. A key missing from the
// section thus takes the common section's value, and without that the default.
// The overloads without an INI object read ConfigIni.
#include <string>

#include "base/IniFile.h"

namespace mirro {

std::string ReadTaskString(const TMemIniFile& ini, const std::string& section, const std::string& key,
                           const std::string& defaultValue);
int ReadTaskInteger(const TMemIniFile& ini, const std::string& section, const std::string& key, int defaultValue);
bool ReadTaskBool(const TMemIniFile& ini, const std::string& section, const std::string& key, bool defaultValue);

std::string ReadTaskString(const std::string& section, const std::string& key, const std::string& defaultValue);
int ReadTaskInteger(const std::string& section, const std::string& key, int defaultValue);
bool ReadTaskBool(const std::string& section, const std::string& key, bool defaultValue);

}  // namespace mirro
