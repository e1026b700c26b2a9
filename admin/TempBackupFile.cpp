#include "admin/TempBackupFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Format.h"
#include "engine/MirrovanError.h"

namespace mirro {

TTempBackupFile::TTempBackupFile(const std::string& serverUser) {
    std::string pattern = "/tmp/mirro-clone-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        RaiseMirrovanError(Format("Cannot create a temporary directory: {}", std::strerror(errno)), 0);
    directory_ = buffer.data();
    path_ = directory_ + "/clone.fbk";
    if (geteuid() == 0 && !serverUser.empty()) {
        std::vector<char> text(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwnam_r(serverUser.c_str(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr) {
            if (chown(directory_.c_str(), found->pw_uid, found->pw_gid) != 0) {
                const int error = errno;
                rmdir(directory_.c_str());
                RaiseMirrovanError(Format("Cannot hand the temporary directory to {}: {}", serverUser,
                                          std::strerror(error)),
                                   0);
            }
        }
    }
}

TTempBackupFile::~TTempBackupFile() {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
}

}  // namespace mirro
