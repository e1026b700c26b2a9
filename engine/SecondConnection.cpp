/*
 * Opens a further connection with the settings of a given one and hands it to the caller, who owns
 * it.
 */
#include "engine/SecondConnection.h"

#include <exception>
#include <string>

#include "db/IBDatabase.h"
#include "engine/DatabaseNameSplit.h"

namespace mirro {

std::unique_ptr<TIBDatabase> OpenSecondConnection(const TIBDatabase& database) {
    std::string server, fileName;
    if (SplitDatabaseName(database.DatabaseName(), server, fileName) == TServiceProtocol::Local) return nullptr;
    auto connection = std::make_unique<TIBDatabase>(database.DatabaseName());
    // Parameters and dialect must be set before Open, which attaches with them.
    connection->Params() = database.Params();
    connection->SetSQLDialect(database.SQLDialect());
    try {
        connection->Open();
    } catch (const std::exception&) {
        // The error is dropped, so the caller sees the same null as for a local database.
        return nullptr;
    }
    return connection;
}

}  // namespace mirro
