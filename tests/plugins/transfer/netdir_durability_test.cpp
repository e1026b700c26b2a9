// shuttle_netdir.so makes a sent package durable before a receiver can see it:
// the file is flushed to disk under its temporary name, renamed into place,
// and the directory flushed after the rename. This executable exports its own
// fsync and rename (ENABLE_EXPORTS), which the dlopen-ed plug-in binds to:
// they note each call (and the size of the file flushed) and pass it on.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/plugins/transfer/TransferTestSupport.h"

namespace {

std::vector<std::string>* gCalls = nullptr;

std::string FdPath(int fd) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("?");
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (gCalls != nullptr) {
        struct stat info {};
        ::fstat(fd, &info);
        gCalls->push_back("fsync " + FdPath(fd) + (S_ISREG(info.st_mode) ? " " + std::to_string(info.st_size) : ""));
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (gCalls != nullptr) gCalls->push_back(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace mirro::transfer::test {
namespace {

TEST(NetDirDurability, TheFileIsFlushedBeforeTheRenameAndTheDirectoryAfterIt) {
    TPluginLibrary lib(PluginPath("shuttle_netdir"));
    TTempDir temp;
    const fs::path drop = fs::canonical(temp.Path) / "drop";
    TransferHandle handle = 0;
    ASSERT_EQ(lib.Open(TRANSFER_DIRECTION_SOURCE, ("netdir.dropoffdir=" + drop.string()).c_str(), &handle),
              TRANSFER_OK);
    const std::string name = "00001_s_00001_00002_0000000007";
    const std::string content(70000, 'p');
    TMemoryStream stream(content);

    std::vector<std::string> calls;
    gCalls = &calls;
    const int32_t code = lib.SendPackage(handle, name.c_str(), stream.Get());
    gCalls = nullptr;
    ASSERT_EQ(code, TRANSFER_OK) << lib.LastError(handle).second;
    lib.Close(handle);

    const std::string final = (drop / PackageFile(name)).string();
    ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
    // The whole content reaches the disk under the temporary name ...
    const std::string flushed = calls[0].substr(0, calls[0].rfind(' '));
    EXPECT_EQ(calls[0].substr(calls[0].rfind(' ') + 1), std::to_string(content.size()));
    EXPECT_EQ(flushed.rfind("fsync " + drop.string() + "/", 0), 0u) << calls[0];
    EXPECT_NE(flushed, "fsync " + final);
    // ... before it gets the package's name, and the new name is flushed.
    EXPECT_EQ(calls[1], "rename " + flushed.substr(6) + " " + final);
    EXPECT_EQ(calls[2], "fsync " + drop.string());
    EXPECT_EQ(ReadFile(final), content);
}

}  // namespace
}  // namespace mirro::transfer::test
