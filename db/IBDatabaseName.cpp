#include "db/IBDatabaseName.h"

namespace mirro {

TIBDatabaseNameParts SplitIBDatabaseName(const std::string& name) {
    TIBDatabaseNameParts parts;
    auto colon = name.find(':');
    // No colon, or one at the first or second position (a drive letter): a local file.
    if (colon == std::string::npos || colon < 2) {
        parts.path = name;
        return parts;
    }
    std::string server = name.substr(0, colon);
    // A slash or backslash before the colon belongs to a path, not to a server name,
    // unless it is the "host/port" separator (no further slash in the text before it).
    auto slash = server.find('/');
    if (server.find('\\') != std::string::npos ||
        (slash != std::string::npos && (slash == 0 || server.find('/', slash + 1) != std::string::npos))) {
        parts.path = name;
        return parts;
    }
    parts.remote = true;
    if (slash != std::string::npos) {
        parts.host = server.substr(0, slash);
        parts.port = server.substr(slash + 1);
    } else {
        parts.host = server;
    }
    parts.path = name.substr(colon + 1);
    return parts;
}

bool IsRemoteIBDatabaseName(const std::string& name) { return SplitIBDatabaseName(name).remote; }

}  // namespace mirro
