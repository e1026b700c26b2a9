#pragma once
// Byte streams: the abstract TStream with its buffer helpers, a stream in
// memory and a stream over a file. Positions and sizes are 64-bit.
//
// Read answers how many bytes it moved: fewer than asked only at the end of the
// data (never past it). ReadBuffer/WriteBuffer demand the whole count and raise
// EStreamError ("Stream read error", "Stream write error") otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"

namespace mirro {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Moves the position and returns the new one; a position before the start
    // raises EStreamError; one past the end is allowed (reads there answer 0,
    // writes there fill the gap with zero bytes).
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();                 // default: seeks to the end and back
    virtual void SetSize(int64_t newSize);  // default: raises EStreamError

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Begin); }

    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);

    // Copies count bytes from source's current position; count 0 copies the
    // whole source from its start. Returns the number of bytes copied; a source
    // that ends early raises EStreamError.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Reads exactly count bytes (EStreamError when fewer remain; nothing is
    // allocated for a count larger than the rest of the stream).
    std::string ReadString(size_t count);
    void WriteString(std::string_view s);

protected:
    TStream() = default;
    TStream(const TStream&) = default;
    TStream& operator=(const TStream&) = default;
};

// A stream held in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string_view data);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    // Cuts or extends (with zero bytes); the position stays unless it would be
    // past the new end.
    void SetSize(int64_t newSize) override;

    char* Memory() { return data_.data(); }
    const char* Memory() const { return data_.data(); }
    std::string_view View() const { return std::string_view(data_.data(), data_.size()); }
    std::string DataString() const { return std::string(data_.data(), data_.size()); }

    void Clear();                          // size 0, position 0
    void LoadFromStream(TStream& source);  // whole source from its start; position 0
    void SaveToStream(TStream& dest);      // whole content, at dest's position
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<char> data_;
    size_t pos_ = 0;
};

enum class TFileMode {
    Create,         // create or truncate; read and write
    OpenRead,       // existing file, read only
    OpenReadWrite,  // existing file, read and write, position 0
    Append          // create when missing; write only, every write goes to the end
};

// Permissions of the files the suite creates (packages, logs, scripts,
// exports): they hold replicated data, so only the owner and the owner's
// group may read them; the umask may narrow them further.
inline constexpr unsigned kPrivateFileMode = 0640;

// A stream over a file descriptor, closed with the object. Errors raise
// EStreamError with the file name and the system's error text. A file that
// Create or Append makes gets the given permissions (less the umask); an
// existing file keeps its own.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions = kPrivateFileMode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }
    void Flush();  // fsync

private:
    [[noreturn]] void Fail(const char* what, int err) const;
    std::string fileName_;
    int fd_ = -1;
};

}  // namespace mirro
