/*
 * Tries the forms of a connection string in a fixed order and returns the protocol, with server
 * and file filled in.
 */
#include "engine/DatabaseNameSplit.h"

namespace mirro {

TServiceProtocol SplitDatabaseName(const std::string& name, std::string& server, std::string& fileName) {
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
        std::string rest = name.substr(2);
        size_t slash = rest.find('\\');
        // Without a further backslash, npos makes substr take everything as the server, and the
        // file stays empty.
        server = rest.substr(0, slash);
        fileName = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        return TServiceProtocol::NamedPipe;
    }
    size_t at = name.find('@');
    if (at != std::string::npos) {
        server = name.substr(0, at);
        fileName = name.substr(at + 1);
        return TServiceProtocol::SPX;
    }
    // 0-based index 2 is the 1-based position 3.
    size_t colon = name.find(':', 2);
    if (colon == std::string::npos) {
        server = kLocalServerName;
        fileName = name;
        return TServiceProtocol::Local;
    }
    // The search starts over at the front: "srv:C:\a.fdb" gives "srv" and "C:\a.fdb".
    colon = name.find(':');
    server = name.substr(0, colon);
    fileName = name.substr(colon + 1);
    return TServiceProtocol::TCP;
}

}  // namespace mirro
