#pragma once
// Splitting a database connection string into server and file, the way the
// services of the server are addressed. First rule that applies:
//   1. "\\server\path"   named pipe: server, path after the next backslash
//   2. "server@path"     SPX: the text before the first "@", the rest
//   3. no ":" at position 3 or later (no ":" at all, or a drive letter as in
//      "C:\data\a.gdb"): local, server "Local Server", the whole name
//   4. "server:path"     TCP: the text before the first ":", the rest
// The protocol numbers are those of the services (TServiceProtocol).
#include <string>

#include "db/IBService.h"

namespace mirro {

inline constexpr const char* kLocalServerName = "Local Server";

TServiceProtocol SplitDatabaseName(const std::string& name, std::string& server, std::string& fileName);

}  // namespace mirro
