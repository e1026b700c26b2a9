#pragma once
// Helpers of the transfer plug-in tests: the built plug-in loaded through
// dlopen, a memory stream behind the C stream callbacks, temporary
// directories and small file utilities.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/transfer/TransferPlugin.h"

namespace mirro::transfer::test {

namespace fs = std::filesystem;

// <MIRRO_BUILD_DIR>/lib/<name>.so; the test fails loudly without the variable.
inline std::string PluginPath(const std::string& name) {
    const char* build = std::getenv("MIRRO_BUILD_DIR");
    if (build == nullptr || *build == '\0') {
        throw std::runtime_error("MIRRO_BUILD_DIR is not set (run the tests through ctest)");
    }
    return std::string(build) + "/lib/" + name + ".so";
}

// True while the library at Path is loaded in this process.
inline bool IsLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// A transfer plug-in loaded with dlopen, its eight exports resolved by name.
class TPluginLibrary {
public:
    explicit TPluginLibrary(const std::string& path) : Path(path) {
        Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (Handle == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        Resolve(Open, TRANSFER_EXPORT_OPEN);
        Resolve(Close, TRANSFER_EXPORT_CLOSE);
        Resolve(SendPackage, TRANSFER_EXPORT_SEND_PACKAGE);
        Resolve(ReceivePackageNames, TRANSFER_EXPORT_RECEIVE_PACKAGE_NAMES);
        Resolve(GetReceivedPackageName, TRANSFER_EXPORT_GET_RECEIVED_PACKAGE_NAME);
        Resolve(ReceivePackage, TRANSFER_EXPORT_RECEIVE_PACKAGE);
        Resolve(DeletePackage, TRANSFER_EXPORT_DELETE_PACKAGE);
        Resolve(Error, TRANSFER_EXPORT_ERROR);
    }
    ~TPluginLibrary() { Unload(); }
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    void Unload() {
        if (Handle != nullptr) dlclose(Handle);
        Handle = nullptr;
    }

    // The handle's error: TransferError's result and text (buffer of the
    // replicator's size).
    std::pair<int32_t, std::string> LastError(TransferHandle handle) const {
        std::vector<char> buffer(TRANSFER_ERROR_BUFFER_SIZE + 1, '\0');
        const int32_t code = Error(handle, buffer.data(), TRANSFER_ERROR_BUFFER_SIZE);
        return {code, std::string(buffer.data())};
    }

    // The names of the handle's kept listing.
    std::vector<std::string> Names(TransferHandle handle, int32_t count) const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) {
            char buffer[TRANSFER_NAME_BUFFER_SIZE + 1] = {};
            const int32_t code = GetReceivedPackageName(handle, i, buffer, TRANSFER_NAME_BUFFER_SIZE);
            if (code != TRANSFER_OK) throw std::runtime_error("TransferGetReceivedPackageName failed");
            names.emplace_back(buffer);
        }
        return names;
    }

    std::string Path;
    TransferOpenFunc Open = nullptr;
    TransferCloseFunc Close = nullptr;
    TransferSendPackageFunc SendPackage = nullptr;
    TransferReceivePackageNamesFunc ReceivePackageNames = nullptr;
    TransferGetReceivedPackageNameFunc GetReceivedPackageName = nullptr;
    TransferReceivePackageFunc ReceivePackage = nullptr;
    TransferDeletePackageFunc DeletePackage = nullptr;
    TransferErrorFunc Error = nullptr;

private:
    template <class F>
    void Resolve(F& function, const char* name) {
        void* symbol = dlsym(Handle, name);
        if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        function = reinterpret_cast<F>(symbol);
    }

    void* Handle = nullptr;
};

// Package data in memory behind the TransferStream callbacks. FailReadAt /
// FailWriteAt make the callback fail once the position reaches that offset;
// OnRead runs before every read (for looking at the medium mid-transfer).
class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string data) : Data(std::move(data)) {}
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    TransferStream* Get() {
        Callbacks.Context = this;
        Callbacks.Read = &ReadCallback;
        Callbacks.Write = &WriteCallback;
        Callbacks.Seek = &SeekCallback;
        Callbacks.Size = &SizeCallback;
        return &Callbacks;
    }

    std::string Data;
    size_t Position = 0;
    int64_t FailReadAt = -1;
    int64_t FailWriteAt = -1;
    size_t MaxRead = SIZE_MAX;
    std::function<void()> OnRead;

private:
    static TMemoryStream& Self(void* context) { return *static_cast<TMemoryStream*>(context); }

    static int64_t TRANSFER_CALL ReadCallback(void* context, void* buffer, int64_t count) {
        TMemoryStream& self = Self(context);
        if (self.OnRead) self.OnRead();
        if (self.FailReadAt >= 0 && static_cast<int64_t>(self.Position) >= self.FailReadAt) return -1;
        size_t take = std::min<size_t>(static_cast<size_t>(count), self.MaxRead);
        take = std::min(take, self.Data.size() - std::min(self.Position, self.Data.size()));
        std::memcpy(buffer, self.Data.data() + self.Position, take);
        self.Position += take;
        return static_cast<int64_t>(take);
    }

    static int64_t TRANSFER_CALL WriteCallback(void* context, const void* buffer, int64_t count) {
        TMemoryStream& self = Self(context);
        if (self.FailWriteAt >= 0 && static_cast<int64_t>(self.Position) >= self.FailWriteAt) return -1;
        const size_t n = static_cast<size_t>(count);
        if (self.Data.size() < self.Position + n) self.Data.resize(self.Position + n);
        std::memcpy(self.Data.data() + self.Position, buffer, n);
        self.Position += n;
        return count;
    }

    static int32_t TRANSFER_CALL SeekCallback(void* context, int64_t position) {
        TMemoryStream& self = Self(context);
        if (position < 0) return -1;
        self.Position = static_cast<size_t>(position);
        return 0;
    }

    static int64_t TRANSFER_CALL SizeCallback(void* context) { return static_cast<int64_t>(Self(context).Data.size()); }

    TransferStream Callbacks{};
};

// A fresh directory under the system's temporary folder, removed at the end.
class TTempDir {
public:
    TTempDir() {
        std::string pattern = (fs::temp_directory_path() / "mirro-transfer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TTempDir() {
        std::error_code ignored;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(Path, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    fs::path Path;
};

inline std::string PackageFile(const std::string& name) {
    return std::string(TRANSFER_PACKAGE_FILE_PREFIX) + name + TRANSFER_PACKAGE_FILE_EXTENSION;
}

inline void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names of the entries of Directory (not recursive).
inline std::set<std::string> DirectoryEntries(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Bytes 0..255 repeated up to Size: binary content with zero bytes.
inline std::string BinaryContent(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return content;
}

// Files on a medium before the first send of package "00001_s_00001_00002_0000000010"
// in a session: temporary files that writes left behind, and whether that send
// removes them (those of its link's packages of its status only).
struct TLeftBehind {
    std::string File;
    bool Removed;
};
inline std::vector<TLeftBehind> LeftBehindFiles() {
    return {
        {PackageFile("00001_s_00001_00002_0000000007") + ".0123456789abcdef.part", true},
        {PackageFile("00001_s_00001_00002_0000000009") + ".fedcba9876543210.part", true},
        {PackageFile("00001_t_00001_00002_0000000003") + ".0123456789abcdef.part", false},  // the other side's
        {PackageFile("00001_s_00001_00003_0000000004") + ".0123456789abcdef.part", false},  // another link's
        {PackageFile("00001_s_00001_00002_0000000008"), false},                             // a package
        {"notes.part", false},
    };
}

}  // namespace mirro::transfer::test
