#pragma once
// Readers of keys that fall back from a replicator's own section (a task
// section, or the common section itself) to the common section SectionPrefix:
// the key is read in the common section with the caller's default, and then in
// the given section with that result as the default. A key missing from the
// section thus takes the common section's value, and without that the default.
// The overloads without an INI object read ConfigIni.
//
// ReadTaskPositive reads a count the same way, except that a value that is not
// a positive integer (0, negative, not a number) counts as missing: it falls
// back to the common section, and from there to the default.
#include <string>

#include "base/IniFile.h"

namespace mirro {

// The task key of the changes applied in one target transaction (the
// replicator's BatchSize); the common section holds the tasks' default.
inline constexpr const char* kBatchSizeKey = "BatchSize";

std::string ReadTaskString(const TMemIniFile& ini, const std::string& section, const std::string& key,
                           const std::string& defaultValue);
int ReadTaskInteger(const TMemIniFile& ini, const std::string& section, const std::string& key, int defaultValue);
bool ReadTaskBool(const TMemIniFile& ini, const std::string& section, const std::string& key, bool defaultValue);
int ReadTaskPositive(const TMemIniFile& ini, const std::string& section, const std::string& key, int defaultValue);

std::string ReadTaskString(const std::string& section, const std::string& key, const std::string& defaultValue);
int ReadTaskInteger(const std::string& section, const std::string& key, int defaultValue);
bool ReadTaskBool(const std::string& section, const std::string& key, bool defaultValue);

}  // namespace mirro
