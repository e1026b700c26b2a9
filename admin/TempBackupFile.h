#pragma once
// TTempBackupFile: the place of a temporary backup that the database server
// writes and reads again (cloning). The constructor makes a new directory
// under $TMPDIR (when it is an absolute path) or /tmp, with an unpredictable name ("mirro-clone-" + random suffix,
// mkdtemp) and mode 0700; when the process runs as root and the system has
// the server's user (serverUser, "firebird" by default), the directory is
// handed to that user, so that only the server's user can write into it.
// Path() is the file "clone.fbk" inside. The destructor removes the file and
// the directory and never throws. Creation failures raise EMirrovanError
// code 0 with the system's reason.
#include <string>

namespace mirro {

class TTempBackupFile {
public:
    explicit TTempBackupFile(const std::string& serverUser = "firebird");
    ~TTempBackupFile();
    TTempBackupFile(const TTempBackupFile&) = delete;
    TTempBackupFile& operator=(const TTempBackupFile&) = delete;

    const std::string& Directory() const { return directory_; }
    const std::string& Path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};

}  // namespace mirro
