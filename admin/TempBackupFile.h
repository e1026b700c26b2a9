#pragma once
// TTempBackupFile: the place of a temporary backup that this process writes
// and reads again (cloning). The constructor makes a new directory under
// $TMPDIR (when it is an absolute path) or /tmp, with an unpredictable name
// ("mirro-clone-" + random suffix, mkdtemp) and mode 0700, so that only the
// user who runs the process can reach it. Path() is the file "clone.fbk"
// inside. The destructor removes the file and the directory and never
// throws. Creation failures raise EMirrovanError code 0 with the system's
// reason.
#include <string>

namespace mirro {

class TTempBackupFile {
public:
    TTempBackupFile();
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
