#pragma once
// TInstanceLock: at most one mirrod per settings file on a machine. The lock
// is a listening Unix socket in the abstract namespace, named after the
// settings file's real path (symbolic links resolved): no file is left
// behind, it needs no writable folder, and it is released however the
// process ends. Acquired tells whether this process holds it; HeldElsewhere
// that another process does, OtherPid which one (0 when it cannot be told).
// Neither is true when the system refuses the socket itself (Error tells
// why): the caller decides whether to go on without the lock.
#include <sys/types.h>

#include <string>

namespace mirro {

class TInstanceLock {
public:
    explicit TInstanceLock(const std::string& settingsFile);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    bool Acquired() const { return socket_ >= 0; }
    bool HeldElsewhere() const { return heldElsewhere_; }
    pid_t OtherPid() const { return otherPid_; }
    const std::string& Error() const { return error_; }
    // The settings file's real path, the name of the lock.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int socket_ = -1;
    bool heldElsewhere_ = false;
    pid_t otherPid_ = 0;
    std::string error_;
};

}  // namespace mirro
