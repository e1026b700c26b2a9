#pragma once
// Package files of the offline directory and the transaction scope of the
// offline operations.
//
// SavePackageFile writes a whole stream under a temporary name next to the
// final one (a name no package ever has), flushes it to disk, renames it
// into place and flushes the directory, so a package file is either absent
// or complete, and once it returns it stays after a power loss. On any failure
// the temporary file is removed and the error (EStreamError or mirro::
// Exception with the file name) is raised.
//
// TDefaultTransactionScope: the offline operations run in the default
// transaction of the replicated database's connection, so the log-procedure
// calls (which use that transaction) commit or roll back together with the
// TRANSFER rows. The scope starts the transaction (it must be idle: an active
// one belongs to someone else and raises EMirrovanError code 1), and rolls it
// back unless Commit was called.
#include <string>

#include "base/Streams.h"

namespace mirro {

class TMirrovan;
class TIBDatabase;

void SavePackageFile(const std::string& path, TStream& stream);
// Creates the directory and its parents (no error when it exists).
void EnsurePackageDirectory(const std::string& dir);
// Removes a file when it exists; errors are ignored.
void DeletePackageFile(const std::string& path);
bool PackageFileExists(const std::string& path);

class TDefaultTransactionScope {
public:
    TDefaultTransactionScope(TMirrovan& replicator, TIBDatabase& database);
    ~TDefaultTransactionScope();
    TDefaultTransactionScope(const TDefaultTransactionScope&) = delete;
    TDefaultTransactionScope& operator=(const TDefaultTransactionScope&) = delete;

    void Commit();
    void CommitRetaining();

private:
    TMirrovan& replicator_;
    TIBDatabase& database_;
    bool done_ = false;
};

}  // namespace mirro
