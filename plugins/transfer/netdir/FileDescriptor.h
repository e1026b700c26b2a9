#pragma once
// Owns a POSIX file descriptor and closes it when it goes.
#include <unistd.h>

#include <utility>

namespace mirro::transfer {

class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : Fd(fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            Fd = std::exchange(other.Fd, -1);
        }
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }

    // Closes now and answers close()'s result (0, or -1 with errno set); a
    // network file system may report a failed write only here.
    int Close() {
        const int fd = std::exchange(Fd, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    void Reset() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }

    int Fd = -1;
};

}  // namespace mirro::transfer
