#pragma once
// Backup and restore through the services manager (gbak run by the server).
//   TIBBackupService   DatabaseName (the file as the server sees it), BackupFile
//                      (lines "path" or "path=length in bytes" for all but the
//                      last of several files), Options, Verbose; ServiceStart
//   TIBRestoreService  BackupFile (paths), DatabaseName (lines "path" or
//                      "path=length in pages" for all but the last file), Options,
//                      PageSize (0 = as in the backup), Verbose; ServiceStart
// ServiceStart starts the action; the caller then waits with IsServiceRunning
// and reads the verbose output with GetNextLine until Eof (both raise the
// action's failure). A restore without Replace or CreateNewDB creates a new
// database.
//
// Backup and restore through the client (no file on the server's side):
//   a backup whose BackupFile is {kServiceStdout} sends the backup itself
//   through the services connection; ReadStream appends the next bytes and
//   answers false when the backup has ended (a failure is raised). Verbose is
//   not used with it, the output being the backup.
//   a restore whose BackupFile is {kServiceStdin} reads the backup from the
//   client: Exchange sends the bytes the server asked for in the previous
//   exchange (nullptr when it asked for none; an empty text ends the input),
//   appends the verbose lines that came, and answers how many bytes the
//   server asks for next; finished is set when the restore has ended (a
//   failure is raised).
#include <cstdint>
#include <string>
#include <vector>

#include "db/IBService.h"

namespace mirro {

inline constexpr const char* kServiceStdout = "stdout";
inline constexpr const char* kServiceStdin = "stdin";

// Backup option bits (TBackupOption::MetadataOnly | ...).
struct TBackupOption {
    static constexpr uint32_t IgnoreChecksums = 1;
    static constexpr uint32_t IgnoreLimbo = 2;
    static constexpr uint32_t MetadataOnly = 4;
    static constexpr uint32_t NoGarbageCollection = 8;
    static constexpr uint32_t OldMetadataDesc = 16;
    static constexpr uint32_t NonTransportable = 32;
    static constexpr uint32_t ConvertExtTables = 64;
};

// Restore option bits (TRestoreOption::Replace | ...).
struct TRestoreOption {
    static constexpr uint32_t DeactivateIndexes = 1;
    static constexpr uint32_t NoShadow = 2;
    static constexpr uint32_t NoValidityCheck = 4;
    static constexpr uint32_t OneRelationAtATime = 8;
    static constexpr uint32_t Replace = 16;
    static constexpr uint32_t CreateNewDB = 32;
    static constexpr uint32_t UseAllSpace = 64;
};

class TIBBackupService : public TIBCustomService {
public:
    std::string DatabaseName;
    std::vector<std::string> BackupFile;
    uint32_t Options = 0;
    bool Verbose = false;

    void ServiceStart();
    bool ReadStream(std::string& data);
};

class TIBRestoreService : public TIBCustomService {
public:
    std::vector<std::string> BackupFile;
    std::vector<std::string> DatabaseName;
    uint32_t Options = TRestoreOption::CreateNewDB;
    int PageSize = 0;
    bool Verbose = false;

    void ServiceStart();
    uint32_t Exchange(const std::string* data, std::vector<std::string>& lines, bool& finished);
};

}  // namespace mirro
