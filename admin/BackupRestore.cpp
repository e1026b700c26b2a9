// Backup and restore of a database through the server's services, by
// database component or by DATABASES id.
#include <chrono>
#include <memory>
#include <thread>

#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "db/IBBackupService.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// Logs the output of a started service action until it ends. A stop request
// only ends the waiting loop early; the rest of the output is still logged,
// and the action always runs to its end (its failure is raised).
void FollowService(TMirrovan& replicator, TIBCustomService& service) {
    while (!service.Eof() && !replicator.StopRequested()) {
        replicator.ProcessPendingSync();
        std::string line = service.GetNextLine();
        if (!line.empty()) replicator.LogDB(0, line);
    }
    // Reached with output left only after a stop request. Reading goes on so that the remaining
    // lines still get into the log.
    while (!service.Eof()) {
        std::string line = service.GetNextLine();
        if (!line.empty()) replicator.LogDB(0, line);
    }
    // The end of the output does not by itself end the wait: the service is polled every 5 ms
    // until it reports that the action is over.
    while (service.IsServiceRunning()) {
        replicator.ProcessPendingSync();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void RequireServerDatabase(TMirrovan& replicator, int32_t dbId) {
    if (replicator.GetDatabaseType(dbId) != kDbTypeDatabase)
        RaiseMirrovanError("\"Interbase\" type of the database required", 0);
}

}  // namespace

// Connects the service, describes the job, starts it and stays until it has ended. ConnectService
// supplies fileName, the database name given to the service, while the log line shows the name
// held by the component.
void TMirrovan::BackupDatabase(TIBDatabase& database, const std::string& title, const std::string& backupFile,
                               uint32_t options) {
    TIBBackupService service;
    std::string fileName;
    ConnectService(service, database, title, fileName);
    // Without an active service the method returns quietly: nothing is started and no "Backuping"
    // line is logged.
    if (!service.Active()) return;
    service.Options = options;
    service.Verbose = LogVerbose;
    service.DatabaseName = fileName;
    // Expanded once, so the log names the same file that the service receives.
    const std::string expanded = ExpandVariables(backupFile, nullptr, "");
    service.BackupFile = {expanded};
    LogDB(0, Format("Backuping \"{}\" to \"{}\"", database.DatabaseName(), expanded));
    service.ServiceStart();
    // The service object is local, so the method has to follow the action to its end before it
    // returns.
    FollowService(*this, service);
}

void TMirrovan::RestoreDatabase(TIBDatabase& database, const std::string& title, const std::string& backupFile,
                                uint32_t options, int32_t pageSize) {
    TIBRestoreService service;
    std::string fileName;
    ConnectService(service, database, title, fileName);
    if (!service.Active()) return;
    const std::string expanded = ExpandVariables(backupFile, nullptr, "");
    service.BackupFile = {expanded};
    // The direction is reversed here: the backup file is the input and the database is what gets
    // written. All properties are set before ServiceStart, which launches the action with them.
    service.DatabaseName = {fileName};
    service.Options = options;
    service.PageSize = pageSize;
    service.Verbose = LogVerbose;
    LogDB(0, Format("Restoring \"{}\" from \"{}\"", database.DatabaseName(), expanded));
    service.ServiceStart();
    FollowService(*this, service);
}

void TMirrovan::BackupDatabaseById(int32_t dbId, const std::string& backupFile, uint32_t options) {
    // A wrong database type raises an error, whereas the failed parameter lookup below only makes
    // the method return.
    RequireServerDatabase(*this, dbId);
    TIBDatabase database;
    std::string objPrefix, name;
    if (!SetAdminDatabaseParams(database, dbId, objPrefix, name)) return;
    BackupDatabase(database, name, backupFile, options);
}

void TMirrovan::RestoreDatabaseById(int32_t dbId, const std::string& backupFile, uint32_t options, int32_t pageSize) {
    RequireServerDatabase(*this, dbId);
    TIBDatabase database;
    std::string objPrefix, name;
    // On false the component has not been set up for use, so no service is contacted.
    if (!SetAdminDatabaseParams(database, dbId, objPrefix, name)) return;
    RestoreDatabase(database, name, backupFile, options, pageSize);
}

}  // namespace mirro
