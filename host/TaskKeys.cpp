/*
 * Looks up settings for a section with the common section as fallback. Each reader queries the
 * common section first, even when the given section has its own value, and keeps nothing between
 * calls. The overloads without an INI object only pass ConfigIni() on.
 */
#include "host/TaskKeys.h"

#include "host/ConfigIni.h"

namespace mirro {

std::string ReadTaskString(const TMemIniFile& ini, const std::string& section, const std::string& key,
                           const std::string& defaultValue) {
    return ini.ReadString(section, key, ini.ReadString(SectionPrefix, key, defaultValue));
}

int ReadTaskInteger(const TMemIniFile& ini, const std::string& section, const std::string& key, int defaultValue) {
    return ini.ReadInteger(section, key, ini.ReadInteger(SectionPrefix, key, defaultValue));
}

bool ReadTaskBool(const TMemIniFile& ini, const std::string& section, const std::string& key, bool defaultValue) {
    return ini.ReadBool(section, key, ini.ReadBool(SectionPrefix, key, defaultValue));
}

int ReadTaskPositive(const TMemIniFile& ini, const std::string& section, const std::string& key, int defaultValue) {
    const int common = ini.ReadInteger(SectionPrefix, key, defaultValue);
    // With default 100, common 0 and own -5, both reads are rejected and the result is 100; with
    // common 50 and own 0 it is 50. The default itself is not checked, so only a positive one
    // guarantees a positive result.
    const int fallback = common > 0 ? common : defaultValue;
    const int own = ini.ReadInteger(section, key, fallback);
    return own > 0 ? own : fallback;
}

std::string ReadTaskString(const std::string& section, const std::string& key, const std::string& defaultValue) {
    return ReadTaskString(ConfigIni(), section, key, defaultValue);
}

int ReadTaskInteger(const std::string& section, const std::string& key, int defaultValue) {
    return ReadTaskInteger(ConfigIni(), section, key, defaultValue);
}

bool ReadTaskBool(const std::string& section, const std::string& key, bool defaultValue) {
    return ReadTaskBool(ConfigIni(), section, key, defaultValue);
}

}  // namespace mirro
