#pragma once
// Version texts and table words of the configuration database.
//   kSystemVersion       the system's own version (the built-in variable "_VER_")
//   kConfigVersion       the version record that the current tables carry
//   kMinConfigVersion    the oldest version record that is still usable
//   kVersionVariable     the ENVIRONMENT name of the version record
// Each configuration table is named ConfigDatabasePrefix + its word.

namespace mirro {

inline constexpr const char* kSystemVersion = "2.0.03";
inline constexpr const char* kConfigVersion = "2.0.03";
inline constexpr const char* kMinConfigVersion = "2.0.01";
inline constexpr const char* kVersionVariable = "_VERSION";

inline constexpr const char* kCfgDatabases = "DATABASES";
inline constexpr const char* kCfgSchemata = "SCHEMATA";
inline constexpr const char* kCfgSchemaDb = "SCHEMADB";
inline constexpr const char* kCfgRelations = "RELATIONS";
inline constexpr const char* kCfgFields = "FIELDS";
inline constexpr const char* kCfgEnvironment = "ENVIRONMENT";

}  // namespace mirro
