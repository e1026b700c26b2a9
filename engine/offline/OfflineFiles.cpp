/*
 * Writes, checks and removes package files, and ties a run's database work to one default
 * transaction. SavePackageFile goes through a temporary file and a rename, so its callers can
 * record a package in the database once it returns. The transaction scope starts the transaction
 * in its constructor and rolls it back in its destructor, unless Commit finished it first.
 */
#include "engine/offline/OfflineFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace fs = std::filesystem;

void SavePackageFile(const std::string& path, TStream& stream) {
    const fs::path target(path);
    // The process id keeps two processes that save the same package apart: "/off/P1" saved by
    // process 4711 goes through "/off/.P1.4711.part". It lies in the target's directory because
    // rename cannot cross file systems.
    const std::string temp =
        (target.parent_path() / Format(".{}.{}.part", target.filename().string(), getpid())).string();
    try {
        {
            // The inner block closes the file before the rename, and before the handler below
            // removes it.
            TFileStream file(temp, TFileMode::Create);
            stream.SetPosition(0);
            if (stream.Size() > 0) file.CopyFrom(stream, stream.Size());
            file.Flush();
        }
        if (std::rename(temp.c_str(), path.c_str()) != 0) {
            const std::error_code error(errno, std::generic_category());
            throw Exception(Format("Cannot rename \"{}\" to \"{}\". {}", temp, path, error.message()));
        }
        // The rename itself reaches the disk before the caller records the
        // file (and, receiving, deletes the medium's copy).
        const std::string dir = target.parent_path().empty() ? std::string(".") : target.parent_path().string();
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

void EnsurePackageDirectory(const std::string& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    // An error counts only when the directory is still not there afterwards.
    if (error && !fs::is_directory(dir))
        throw Exception(Format("Cannot create directory \"{}\". {}", dir, error.message()));
}

void DeletePackageFile(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool PackageFileExists(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

TDefaultTransactionScope::TDefaultTransactionScope(TMirrovan& replicator, TIBDatabase& database)
    : replicator_(replicator), database_(database) {
    // Throwing here means the destructor never runs, so the transaction found active is left as it
    // was.
    if (database.DefaultTransaction().InTransaction())
        throw EMirrovanError("The connection's default transaction is already active", 1);
    replicator.StartTransaction(database.DefaultTransaction());
}

TDefaultTransactionScope::~TDefaultTransactionScope() {
    if (done_) return;
    // Nothing may leave the destructor, which can run while another exception is unwinding.
    try {
        if (database_.DefaultTransaction().InTransaction())
            replicator_.Rollback(database_.DefaultTransaction(), false, true);
    } catch (...) {
    }
}

void TDefaultTransactionScope::Commit() {
    replicator_.Commit(database_.DefaultTransaction(), false);
    // Set only after the commit returned, so a commit that throws still ends in the destructor's
    // rollback.
    done_ = true;
}

// Leaves done_ false: the transaction stays open, and work done after this call is rolled back
// unless Commit follows.
void TDefaultTransactionScope::CommitRetaining() { replicator_.Commit(database_.DefaultTransaction(), true); }

}  // namespace mirro
