/*
 * Owns a private directory for one backup file: the constructor creates it and fixes both paths,
 * and the destructor uses those paths to clean up.
 */
#include "admin/TempBackupFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Format.h"
#include "engine/MirrovanError.h"

namespace mirro {

// The folder for temporary files: $TMPDIR when it names an absolute path, else /tmp.
std::string TempParentDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/') {
        std::string dir = tmp;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    return "/tmp";
}

TTempBackupFile::TTempBackupFile() {
    std::string pattern = TempParentDirectory() + "/mirro-clone-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp needs a writable, terminated string and replaces the six X characters in place, so
    // buffer then holds the real name.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        RaiseMirrovanError(Format("Cannot create a temporary directory: {}", std::strerror(errno)), 0);
    directory_ = buffer.data();
    path_ = directory_ + "/clone.fbk";
}

TTempBackupFile::~TTempBackupFile() {
    // The file goes first because rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(directory_.c_str());
}

}  // namespace mirro
