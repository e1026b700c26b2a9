/*
 * Locks a settings file by binding a listening socket to a name made from the file's resolved
 * path. The constructor does the work: it resolves the path, builds the address, then binds and
 * listens. Binding tests and takes the name in one step; if the name is in use, a probe connection
 * asks who holds it.
 */
#include "programs/service/InstanceLock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/Format.h"

namespace mirro {

namespace {

// The socket address of the lock: "mirrod:" and the path, or a hash of the
// path where the path does not fit.
sockaddr_un LockAddress(const std::string& path, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = "mirrod:" + path;
    // On Linux sun_path has 108 bytes: 1 for the leading NUL and 7 for "mirrod:", so a path over
    // 100 bytes is hashed.
    if (name.size() + 1 > sizeof(address.sun_path)) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
        name = Format("mirrod:#{:016x}", hash);
    }
    // Abstract namespace: the name follows a NUL byte.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Counts just the bytes used, since trailing NULs would become part of an abstract name.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

std::string RealPath(const std::string& file) {
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) != nullptr) return resolved;
    return file;
}

pid_t ListenerPid(const sockaddr_un& address, socklen_t length) {
    // Non-blocking, so a full backlog at the holder gives 0 instead of a wait.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return 0;
    pid_t pid = 0;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) pid = credentials.pid;
    }
    ::close(probe);
    return pid;
}

}  // namespace

TInstanceLock::TInstanceLock(const std::string& settingsFile) : path_(RealPath(settingsFile)) {
    socklen_t length = 0;
    const sockaddr_un address = LockAddress(path_, length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::system_category().message(errno);
        return;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0) {
        socket_ = fd;
        return;
    }
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) {
        error_ = std::system_category().message(error);
        return;
    }
    heldElsewhere_ = true;
    otherPid_ = ListenerPid(address, length);
}

TInstanceLock::~TInstanceLock() {
    if (socket_ >= 0) ::close(socket_);
}

}  // namespace mirro
