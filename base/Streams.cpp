/*
 * Moves bytes between callers and either a vector in memory or a POSIX file descriptor. The base
 * class builds its helpers on the virtual Read, Write, Seek and Size, so a derived stream supplies
 * those primitives and inherits the rest. Reads and writes share one position: an index into the
 * vector, or the kernel's file offset. Short counts become exceptions in ReadBuffer and
 * WriteBuffer, while failing system calls raise from the file stream itself. Loading or saving a
 * memory stream by file name opens a temporary file stream and goes through the same helpers.
 */
#include "base/Streams.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirro {

namespace {

std::string SysErrorText(int err) { return std::system_category().message(err); }

}  // namespace

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
    // The position must be taken before the seek to the end, since it is the only record of where
    // to return to.
    int64_t pos = Seek(0, TSeekOrigin::Current);
    int64_t size = Seek(0, TSeekOrigin::End);
    Seek(pos, TSeekOrigin::Begin);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream does not support SetSize"); }

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count < 0) throw EStreamError("Stream read error");
    // An empty source leaves count at 0 here, so the buffer is empty, the loop does not run and
    // the result is 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr size_t kChunk = 64 * 1024;
    // The buffer never exceeds 64 KiB: copying 150000 bytes takes chunks of 65536, 65536 and
    // 18928. If a later chunk fails, the earlier ones are already in this stream.
    std::vector<char> buf(static_cast<size_t>(count) < kChunk ? static_cast<size_t>(count) : kChunk);
    int64_t left = count;
    while (left > 0) {
        size_t n = static_cast<uint64_t>(left) < buf.size() ? static_cast<size_t>(left) : buf.size();
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= static_cast<int64_t>(n);
    }
    return count;
}

std::string TStream::ReadString(size_t count) {
    if (count == 0) return std::string();
    int64_t rest = Size() - Position();
    // The rest is negative when the position lies past the end. Testing the sign first matters,
    // because the cast to unsigned would turn it into a huge number.
    if (rest < 0 || static_cast<uint64_t>(rest) < count) throw EStreamError("Stream read error");
    std::string s(count, '\0');
    ReadBuffer(s.data(), count);
    return s;
}

void TStream::WriteString(std::string_view s) { WriteBuffer(s.data(), s.size()); }

// ---------------------------------------------------------------- TMemoryStream

TMemoryStream::TMemoryStream(std::string_view data) : data_(data.begin(), data.end()) {}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // Seek may have left the position past the end; without this test the unsigned subtraction
    // below would wrap.
    if (pos_ >= data_.size()) return 0;
    size_t n = data_.size() - pos_;
    if (count < n) n = count;
    if (n != 0) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    size_t end = pos_ + count;
    // With 3 bytes held and the position at 5, writing 2 bytes grows the data to 7, and bytes 3
    // and 4 become zero. A write of no bytes has returned earlier and fills no gap.
    if (end > data_.size()) data_.resize(end, '\0');
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Begin     ? 0
                   : origin == TSeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                    : static_cast<int64_t>(data_.size());
    int64_t p = base + offset;
    // The check comes before pos_ is assigned, so a refused seek leaves the position as it was.
    if (p < 0) throw EStreamError("Invalid stream position " + std::to_string(p));
    pos_ = static_cast<size_t>(p);
    return p;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Invalid stream size " + std::to_string(newSize));
    data_.resize(static_cast<size_t>(newSize), '\0');
    if (pos_ > data_.size()) pos_ = data_.size();
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    int64_t size = source.Size();
    // Reading into a separate vector keeps the old content intact if the source fails, and lets a
    // stream be loaded from itself.
    std::vector<char> data(static_cast<size_t>(size));
    source.ReadBuffer(data.data(), data.size());
    data_.swap(data);
    pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), data_.size()); }

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, TFileMode::OpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, TFileMode::Create);
    SaveToStream(f);
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions) : fileName_(fileName) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    int flags = O_CLOEXEC;
    switch (mode) {
        case TFileMode::Create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case TFileMode::OpenRead:
            flags |= O_RDONLY;
            break;
        case TFileMode::OpenReadWrite:
            flags |= O_RDWR;
            break;
        case TFileMode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
    }
    do {
        fd_ = ::open(fileName.c_str(), flags, static_cast<mode_t>(permissions));
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        // errno is saved first because building the message allocates memory, which may change it.
        int err = errno;
        const char* what =
            (mode == TFileMode::Create || mode == TFileMode::Append) ? "Cannot create file" : "Cannot open file";
        throw EStreamError(std::string(what) + " \"" + fileName + "\". " + SysErrorText(err));
    }
    // O_APPEND already sends writes to the end; this seek makes Position report the end before the
    // first write.
    if (mode == TFileMode::Append) ::lseek(fd_, 0, SEEK_END);
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Fail(const char* what, int err) const {
    throw EStreamError(std::string(what) + " \"" + fileName_ + "\". " + SysErrorText(err));
}

size_t TFileStream::Read(void* buffer, size_t count) {
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    // One read call may deliver less than asked, for instance from a pipe, so the loop goes on
    // until the count is reached or read answers 0. A call interrupted by a signal is repeated.
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read from file", errno);
        }
        if (n == 0) break;  // end of the file
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write to file", errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::Begin ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) Fail("Cannot seek in file", errno);
    return static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
    // Asking the descriptor avoids the two extra seeks of the default and leaves the file offset
    // alone.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail("Cannot get the size of file", errno);
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Invalid stream size " + std::to_string(newSize));
    int64_t pos = Position();
    int r;
    do {
        r = ::ftruncate(fd_, static_cast<off_t>(newSize));
    } while (r != 0 && errno == EINTR);
    if (r != 0) Fail("Cannot set the size of file", errno);
    // ftruncate does not move the offset, so a position beyond the new end is pulled back, as the
    // memory stream does.
    if (pos > newSize) Seek(newSize, TSeekOrigin::Begin);
}

void TFileStream::Flush() {
    // fsync answers EINVAL for descriptors that cannot be synchronized, such as pipes; that counts
    // as nothing to flush.
    if (::fsync(fd_) != 0 && errno != EINVAL) Fail("Cannot flush file", errno);
}

}  // namespace mirro
