/*
 * Checks that protect the use of server connections: one refuses to open a local database off the
 * main thread, the others decide from an error whether a connection is gone.
 */
#include "engine/ServerGuards.h"

#include "base/Format.h"
#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "engine/DatabaseNameSplit.h"
#include "engine/MirrovanError.h"

namespace mirro {

void CheckLocalServerThread(const std::string& databaseName, const std::string& context) {
    if (IsMainThread()) return;
    std::string server, fileName;
    if (SplitDatabaseName(databaseName, server, fileName) != TServiceProtocol::Local) return;
    const std::string c = context.empty() ? std::string() : "[" + context + "]";
    RaiseMirrovanError(Format("Cannot open local server database \"{}\" {} in non-VCL thread", databaseName, c), 0);
}

bool IsConnectionLost(const std::exception& e, TIBDatabase* database) {
    const auto* server = dynamic_cast<const EIBInterBaseError*>(&e);
    if (server == nullptr) return false;
    const int64_t code = server->IBErrorCode();
    const bool lost = (code >= 335544719 && code <= 335544727) || code == 335544741 || IsConnectionLostError(*server);
    // Without a database the answer rests on the error alone.
    if (!lost || database == nullptr) return lost;
    if (!database->Connected()) return true;
    // The error may belong to another connection, so this one must itself be marked lost before it
    // is closed.
    if (!database->ConnectionLost()) return false;
    // Released without a request to the server, so that it can be opened again.
    database->ForceClose();
    return true;
}

bool IsRunConnectionLost(const std::exception& e, TIBDatabase& database, TIBDatabase& config) {
    // The configuration database is examined, and closed if lost, only when the first check says
    // no.
    return IsConnectionLost(e, &database) || IsConnectionLost(e, &config);
}

}  // namespace mirro
