/*
 * Moves a database backup through the services connection to a local file, and from such a file
 * back into a database. Both directions first check the database type, then set up the connection,
 * start the service and loop until it has nothing more to exchange. Backup only receives data;
 * restore answers the service's requests for bytes and logs its messages in the same loop.
 */
#include "admin/ClientBackup.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "db/IBBackupService.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// Bytes handed to the restore per exchange; the services API carries at
// most 64 KB per query.
constexpr size_t kRestoreBlock = 32 * 1024;

// Reads errno, so it has to be called straight after the failed file operation, before another
// call can change it.
[[noreturn]] void RaiseFileError(const char* action, const std::string& path) {
    RaiseMirrovanError(Format("Cannot {} \"{}\": {}", action, path, std::strerror(errno)), 0);
}

// The DATABASES row under its administrator account; false for a missing row.
bool AdminDatabase(TMirrovan& replicator, int32_t dbId, TIBDatabase& database, std::string& name) {
    if (replicator.GetDatabaseType(dbId) != kDbTypeDatabase)
        RaiseMirrovanError("\"Interbase\" type of the database required", 0);
    std::string objPrefix;
    return replicator.SetAdminDatabaseParams(database, dbId, objPrefix, name);
}

}  // namespace

void BackupDatabaseToClientFile(TMirrovan& replicator, int32_t dbId, const std::string& path, uint32_t options) {
    TIBDatabase database;
    std::string name;
    if (!AdminDatabase(replicator, dbId, database, name)) return;
    TIBBackupService service;
    std::string fileName;
    replicator.ConnectService(service, database, name, fileName);
    if (!service.Active()) return;
    // Opened only once the service is active, because opening truncates: a failed connection
    // leaves an existing file at this path untouched.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) RaiseFileError("create", path);
    service.Options = options;
    service.DatabaseName = fileName;
    service.BackupFile = {kServiceStdout};
    replicator.LogDB(0, Format("Backuping \"{}\" to \"{}\"", database.DatabaseName(), path));
    service.ServiceStart();
    std::string data;
    bool more = true;
    while (more) {
        replicator.ProcessPendingSync();
        data.clear();
        // The last call can return data along with false, so the block is written before the loop
        // condition is tested again.
        more = service.ReadStream(data);
        if (!data.empty() && !out.write(data.data(), static_cast<std::streamsize>(data.size())))
            RaiseFileError("write", path);
    }
    // Closing flushes what the stream still buffers, so a full disk may show only now; hence the
    // second test.
    out.close();
    if (!out) RaiseFileError("write", path);
}

void RestoreDatabaseFromClientFile(TMirrovan& replicator, int32_t dbId, const std::string& path, uint32_t options,
                                   int32_t pageSize) {
    TIBDatabase database;
    std::string name;
    if (!AdminDatabase(replicator, dbId, database, name)) return;
    // Opened before the service is contacted, so an unreadable file ends the call before the
    // restore can start.
    std::ifstream in(path, std::ios::binary);
    if (!in) RaiseFileError("open", path);
    TIBRestoreService service;
    std::string fileName;
    replicator.ConnectService(service, database, name, fileName);
    if (!service.Active()) return;
    service.BackupFile = {kServiceStdin};
    service.DatabaseName = {fileName};
    service.Options = options;
    service.PageSize = pageSize;
    service.Verbose = replicator.LogVerbose;
    replicator.LogDB(0, Format("Restoring \"{}\" from \"{}\"", database.DatabaseName(), path));
    service.ServiceStart();
    std::vector<char> buffer(kRestoreBlock);
    std::string block;
    // Data for the next exchange, or null when none was asked for. It points at block, which
    // therefore lives outside the loop.
    const std::string* send = nullptr;
    bool finished = false;
    while (!finished) {
        replicator.ProcessPendingSync();
        std::vector<std::string> lines;
        const uint32_t wanted = service.Exchange(send, lines, finished);
        for (const std::string& line : lines) replicator.LogDB(0, line);
        send = nullptr;
        if (wanted > 0) {
            // A request is met up to the buffer size: if 50000 bytes are wanted, this pass reads
            // at most 32768.
            in.read(buffer.data(), static_cast<std::streamsize>(std::min<size_t>(wanted, buffer.size())));
            // Only bad() counts as an error, since a short read at the end of the file also sets
            // the fail state.
            if (in.bad()) RaiseFileError("read", path);
            block.assign(buffer.data(), static_cast<size_t>(in.gcount()));
            send = &block;  // empty at the end of the file
            // The block just read is sent by the next Exchange, so the loop must run once more
            // whatever this call reported.
            finished = false;
        }
    }
}

}  // namespace mirro
