#pragma once
// Backup and restore of a DATABASES row through the client: the backup
// travels over the services connection into a file of this process, and back
// from that file into the server, so the server needs no access to any folder
// of the client (a server on another machine, a tool run by any user).
//
// BackupDatabaseToClientFile writes the whole backup of dbId into path
// (created or truncated); RestoreDatabaseFromClientFile restores dbId from
// it. Both log "Backuping/Restoring ..." lines like the server-side backup
// and restore, the restore's verbose output with LogVerbose. A row of the
// wrong type raises EMirrovanError code 0; a missing row does nothing; file
// errors raise EMirrovanError code 0 with the system's reason; service
// failures propagate.
#include <cstdint>
#include <string>

namespace mirro {

class TMirrovan;

void BackupDatabaseToClientFile(TMirrovan& replicator, int32_t dbId, const std::string& path, uint32_t options);
void RestoreDatabaseFromClientFile(TMirrovan& replicator, int32_t dbId, const std::string& path, uint32_t options,
                                   int32_t pageSize);

}  // namespace mirro
