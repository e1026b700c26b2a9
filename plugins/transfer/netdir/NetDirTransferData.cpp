/*
 * Moves packages between streams and the files of one shared directory. Open stores that directory
 * in SharedDir, and since the other methods simply put it in front of a file name, it has to run
 * first. A send copies its stream through TPendingFile, so an exception on the way removes the
 * partial file and leaves the final name as it was. Listing turns matching file names back into
 * package names, and a receive reads such a file in chunks. Failed system calls are raised with
 * the text of errno, except in cleanup and deletion, which ignore them.
 */
#include "plugins/transfer/netdir/NetDirTransferData.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "plugins/transfer/core/PackageFiles.h"
#include "plugins/transfer/core/StreamIo.h"
#include "plugins/transfer/core/TransferError.h"
#include "plugins/transfer/netdir/FileDescriptor.h"

namespace mirro::transfer {

namespace {

constexpr size_t CopyChunk = 64 * 1024;

std::string SystemErrorText(int error) { return std::generic_category().message(error); }

// Takes the error as a value, so the caller's errno is captured before the string building here
// can change it.
[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int error) {
    RaiseTransferError(std::string(what) + " \"" + path + "\". " + SystemErrorText(error));
}

// Writes all of Count bytes, retrying short writes; false with errno set on
// failure.
bool WriteAll(int fd, const char* data, size_t count) {
    // A write may take fewer bytes than asked, so the pointer and the count advance by what was
    // really written. EINTR means that a signal came before any byte was written, and the same
    // range is tried again.
    while (count > 0) {
        const ssize_t put = ::write(fd, data, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

// A file being written under a temporary name next to its final path; it is
// removed again unless Commit renames it into place.
class TPendingFile {
public:
    TPendingFile(const std::string& directory, const std::string& fileName) : FinalPath(directory + fileName) {
        // O_EXCL makes open fail with EEXIST instead of reusing a file that is already there, and
        // each attempt asks for a temporary name again. Any other error ends the loop at once;
        // after eight collisions EEXIST itself is reported.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::string candidate = directory + TemporaryFileName(fileName);
            // Packages hold replicated data: owner and group only.
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            if (fd >= 0) {
                File = TFileDescriptor(fd);
                TempPath = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
        RaiseFileError("Cannot create file", FinalPath, errno);
    }

    // Runs on the normal path and during an exception alike. TempPath is empty once Commit has
    // renamed the file, so only an uncommitted file is unlinked.
    ~TPendingFile() {
        if (!TempPath.empty()) {
            File.Close();
            ::unlink(TempPath.c_str());
        }
    }

    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    void Write(const char* data, size_t count) {
        if (!WriteAll(File.Get(), data, count)) RaiseFileError("Cannot write file", FinalPath, errno);
    }

    // Flushes the file to disk, closes it and gives it its final name,
    // replacing a file there; then flushes the directory, so that after a
    // power loss a receiver finds the package whole under its name, or not
    // at all.
    void Commit() {
        // The order matters: data reaches the disk before the name does, so the final name cannot
        // point to unwritten content. EINVAL is tolerated because fsync gives it for files that do
        // not support flushing. A throw from here to the rename leaves TempPath set, and the
        // destructor removes the file.
        if (::fsync(File.Get()) != 0 && errno != EINVAL) RaiseFileError("Cannot write file", FinalPath, errno);
        if (File.Close() != 0) RaiseFileError("Cannot write file", FinalPath, errno);
        if (::rename(TempPath.c_str(), FinalPath.c_str()) != 0) {
            RaiseFileError("Cannot create file", FinalPath, errno);
        }
        // From here on the temporary name no longer exists, and clearing it keeps the destructor
        // from unlinking anything.
        TempPath.clear();
        SyncDirectory();
    }

private:
    // A directory that cannot be opened or flushed (some network file
    // systems) leaves the rename to the file system's own schedule.
    void SyncDirectory() const {
        // For "/srv/drop/a" this gives "/srv/drop"; a bare file name has no parent, and the
        // current directory is flushed instead.
        const std::string directory = std::filesystem::path(FinalPath).parent_path().string();
        TFileDescriptor dir(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Valid()) (void)::fsync(dir.Get());
    }

    std::string FinalPath;
    std::string TempPath;
    TFileDescriptor File;
};

// Orders byte by byte after lower-casing; on a common beginning the shorter text comes first, so
// "abc" against "ABCD" gives -1. The cast to unsigned char is needed because tolower is undefined
// for negative char values.
int CompareTextAscii(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Inserts Name into the ascending list unless a name equal without regard to
// case is already there.
void InsertSortedUnique(std::vector<std::string>& names, const std::string& name) {
    // The binary search relies on the list being in this same order already, including whatever
    // the caller put there. The first spelling wins: with "Pkg1" present, "PKG1" is dropped.
    const auto at = std::lower_bound(names.begin(), names.end(), name, [](const std::string& a, const std::string& b) {
        return CompareTextAscii(a, b) < 0;
    });
    if (at != names.end() && CompareTextAscii(*at, name) == 0) return;
    names.insert(at, name);
}

// unique_ptr does not call its deleter on null, so a failed opendir needs no special case.
struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes the regular files of Directory whose names match Pattern; what
// cannot be read or removed stays.
void RemoveFiles(const std::string& directory, const std::string& pattern) {
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(directory.c_str()));
    if (!dir) return;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        // The pattern is tested first to spare a stat for unrelated entries. Links are not
        // followed, so a symbolic link is not a regular file here and stays.
        struct stat info {};
        if (MatchesPattern(pattern, entry->d_name) &&
            ::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            (void)::unlinkat(dirFd, entry->d_name, 0);
    }
}

}  // namespace

// Empty text stays empty, since a lone "/" would turn it into the root directory.
void IncludeTrailingSlash(std::string& text) {
    if (text.empty()) return;
    const char last = text.back();
    if (last != '/' && last != ':' && last != '\\') text += '/';
}

void EnsureDirectory(const std::string& path) {
    // The size test keeps the root: "/srv/drop//" becomes "/srv/drop", but "/" is left as it is.
    std::string directory = path;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
}

// Nothing is opened or created here. The closing slash is essential, because the other methods
// join SharedDir and the file name without a separator.
void TNetDirTransferData::Open(uint8_t direction, const TParamLines& params) {
    SharedDir = ReadParam(params, "netdir.", "dropoffdir", std::string(), direction);
    if (SharedDir.empty()) RaiseTransferError("Shared directory is not defined");
    IncludeTrailingSlash(SharedDir);
}

void TNetDirTransferData::SendPackage(const std::string& name, TransferStream& stream) {
    const std::string fileName = PackageFileName(name);
    EnsureDirectory(SharedDir);
    const std::string stale = StalePartPattern(fileName);
    // insert reports true only the first time this session meets the pattern, so later sends skip
    // the directory scan. The sweep runs before TPendingFile creates its own temporary file, which
    // keeps that new file out of its reach.
    if (!stale.empty() && CleanedLinks.insert(stale).second) RemoveFiles(SharedDir, stale);
    TPendingFile file(SharedDir, fileName);
    int64_t remaining = RewindStream(stream);
    std::unique_ptr<char[]> buffer(new char[CopyChunk]);
    // The count from RewindStream decides how much is copied. With 150000 bytes the requests are
    // 65536, 65536 and 18928, if every read is filled; a short read just leads to more rounds.
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, CopyChunk));
        const size_t got = ReadStream(stream, buffer.get(), want);
        // The stream ended before the announced count. The throw destroys the pending file, so no
        // truncated package appears under the final name.
        if (got == 0) RaiseTransferError("Stream read error");
        file.Write(buffer.get(), got);
        remaining -= static_cast<int64_t>(got);
    }
    file.Commit();
}

void TNetDirTransferData::ListPackages(const std::string& mask, std::vector<std::string>& names) {
    const std::string pattern = PackageListingPattern(mask);
    EnsureDirectory(SharedDir);
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(SharedDir.c_str()));
    if (!dir) return;  // a directory that cannot be read lists nothing
    const int dirFd = ::dirfd(dir.get());
    const size_t affixes = PackageFilePrefix.size() + PackageFileExtension.size();
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call because the checks further down may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) RaiseFileError("Cannot list directory", SharedDir, errno);
            break;
        }
        const std::string fileName = entry->d_name;
        if (fileName.empty() || fileName[0] == '.') continue;
        if (!MatchesPattern(pattern, fileName)) continue;
        struct stat info {};
        // An entry that vanished since readdir returned it is skipped, not treated as an error.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        // Leaves out files that the process may not write to, judged by its effective user and
        // group.
        if (::faccessat(dirFd, entry->d_name, W_OK, AT_EACCESS) != 0) continue;
        // Cuts the prefix and the extension off the matched name. With a prefix of 2 characters
        // and an extension of 4, a name of 12 gives the 6 characters from position 2.
        InsertSortedUnique(names, fileName.substr(PackageFilePrefix.size(), fileName.size() - affixes));
    }
}

void TNetDirTransferData::ReceivePackage(const std::string& name, TransferStream& stream) {
    const std::string fileName = PackageFileName(name);
    EnsureDirectory(SharedDir);
    const std::string path = SharedDir + fileName;
    struct stat info {};
    // Only a missing file or path component counts as "not found". Other lstat failures go on to
    // open, whose own error is then reported.
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        RaiseTransferError("Transfer package \"" + name + "\" not found");
    }
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) RaiseFileError("Cannot open file", path, errno);
    std::unique_ptr<char[]> buffer(new char[CopyChunk]);
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer.get(), CopyChunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot read file", path, errno);
        }
        if (got == 0) break;
        WriteStream(stream, buffer.get(), static_cast<size_t>(got));
    }
}

void TNetDirTransferData::DeletePackage(const std::string& name) {
    const std::string fileName = PackageFileName(name);
    EnsureDirectory(SharedDir);
    // A missing file, or one that cannot be deleted, is no error.
    (void)::unlink((SharedDir + fileName).c_str());
}

// The session comes back unopened: SharedDir is empty until Open has run.
std::unique_ptr<TTransferData> CreateTransferData() { return std::make_unique<TNetDirTransferData>(); }

}  // namespace mirro::transfer
