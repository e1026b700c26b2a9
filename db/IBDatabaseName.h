#pragma once
// Connection strings: "host:path" and "host/port:path" name a database of a
// remote (or the local TCP) server; a plain path ("/data/a.fdb", also a drive
// letter path "C:\a.fdb") names a file that the embedded engine opens in-process.
#include <string>

namespace mirro {

struct TIBDatabaseNameParts {
    bool remote = false;
    std::string host;  // empty for a local name
    std::string port;  // "" when the name gives none (or a service name after "/")
    std::string path;  // file path or alias on the server
};

TIBDatabaseNameParts SplitIBDatabaseName(const std::string& name);
bool IsRemoteIBDatabaseName(const std::string& name);

}  // namespace mirro
