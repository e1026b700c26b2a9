// shuttle_scripted.so (and shuttle_nodelete.so, built without
// TransferDeletePackage): a transfer plug-in for the replicator's tests. It
// keeps packages as plain files "<name>" in the directory of the parameter
// "script.dir" and answers the result codes its parameters script:
//   script.open / script.send / script.list / script.get / script.receive /
//   script.delete = <code>   the result of that export (default 0)
//   script.errortext = <t>   the text TransferError hands out ("" = none)
//   script.errorresult = <c> TransferError's own result (default 3)
// ScriptedOpenHandles() tells how many handles are open (not closed).
#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Default visibility lets dlsym find the exports even if the library is built with hidden symbols.
// The macro has to stand before the include for any use of it there.
#define TRANSFER_EXPORT __attribute__((visibility("default")))
#include "plugins/transfer/TransferPlugin.h"

namespace {

// What one open handle owns: its parameters, and the names found by its latest listing, to which
// indexes refer.
struct Session {
    std::map<std::string, std::string> params;
    std::vector<std::string> names;

    // A missing or empty entry means 0, success. With "script.open=7", Code("open") gives 7.
    int32_t Code(const std::string& key) const {
        auto it = params.find("script." + key);
        return it == params.end() || it->second.empty() ? 0 : std::stoi(it->second);
    }
    std::string Value(const std::string& key) const {
        auto it = params.find("script." + key);
        return it == params.end() ? std::string() : it->second;
    }
};

// Guards the sessions and the handle counter; each export holds it for its whole body. It is not
// recursive, so the stream callbacks, which run under it, must not call back into the plug-in.
std::mutex lock;
std::map<TransferHandle, Session> sessions;
// Only counts up, so a closed handle is not given out again and stays unknown.
TransferHandle nextHandle = 100;

// The caller must hold the lock while it uses the pointer, as a close would destroy the session
// behind it.
Session* Find(TransferHandle handle) {
    auto it = sessions.find(handle);
    return it == sessions.end() ? nullptr : &it->second;
}

// Writes up to size characters and then a NUL, so the buffer needs size + 1 bytes. With size 4,
// "abcdef" becomes "abcd" and the NUL goes into the fifth byte. Longer text is cut without a sign.
void CopyText(const std::string& text, char* buffer, int32_t size) {
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" {

TRANSFER_EXPORT int32_t ScriptedOpenHandles() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int32_t>(sessions.size());
}

TRANSFER_EXPORT int32_t TransferOpen(uint8_t, const char* params, TransferHandle* handle) {
    std::lock_guard<std::mutex> guard(lock);
    Session session;
    std::istringstream lines(params == nullptr ? "" : params);
    for (std::string line; std::getline(lines, line);) {
        // Lines that end in CR LF would otherwise carry the CR into the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        // Splits at the first '=', so a value may contain more of them. Lines without one are
        // ignored, and the last of several equal keys wins.
        if (eq != std::string::npos) session.params[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const TransferHandle id = nextHandle++;
    // Has to be read before the session is moved into the map.
    const int32_t code = session.Code("open");
    // Registered even when the scripted result is a failure: TransferError needs the handle to
    // find its text, and the tests can count whether the caller closes it.
    sessions[id] = std::move(session);
    *handle = id;
    return code;
}

TRANSFER_EXPORT int32_t TransferClose(TransferHandle handle) {
    std::lock_guard<std::mutex> guard(lock);
    // Erasing an unknown handle does nothing, so a second close is answered with success too.
    sessions.erase(handle);
    return TRANSFER_OK;
}

TRANSFER_EXPORT int32_t TransferSendPackage(TransferHandle handle, const char* name, TransferStream* stream) {
    std::lock_guard<std::mutex> guard(lock);
    Session* s = Find(handle);
    if (s == nullptr) return TRANSFER_BAD_HANDLE;
    if (s->Code("send") != 0) return s->Code("send");
    const int64_t size = stream->Size(stream->Context);
    std::string data(static_cast<size_t>(size), '\0');
    // The caller's stream may stand anywhere; the package is all of it.
    stream->Seek(stream->Context, 0);
    // A short read fails before the file is opened, so an existing package keeps its content.
    if (size > 0 && stream->Read(stream->Context, data.data(), size) != size) return TRANSFER_FAILED;
    std::ofstream out(s->Value("dir") + "/" + name, std::ios::binary | std::ios::trunc);
    out << data;
    return out ? TRANSFER_OK : TRANSFER_FAILED;
}

TRANSFER_EXPORT int32_t TransferReceivePackageNames(TransferHandle handle, const char* mask, int32_t* count) {
    std::lock_guard<std::mutex> guard(lock);
    Session* s = Find(handle);
    if (s == nullptr) return TRANSFER_BAD_HANDLE;
    if (s->Code("list") != 0) return s->Code("list");
    s->names.clear();
    // A directory that cannot be opened counts as empty: zero names and success.
    if (DIR* dir = opendir(s->Value("dir").c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The mask is a plain prefix without wildcards. Names with a leading dot are left out,
            // and with them "." and "..".
            if (name.rfind(mask, 0) == 0 && name[0] != '.') s->names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting makes each index stand for a predictable name.
    std::sort(s->names.begin(), s->names.end());
    *count = static_cast<int32_t>(s->names.size());
    return TRANSFER_OK;
}

TRANSFER_EXPORT int32_t TransferGetReceivedPackageName(TransferHandle handle, int32_t index, char* buffer,
                                                       int32_t size) {
    std::lock_guard<std::mutex> guard(lock);
    Session* s = Find(handle);
    if (s == nullptr) return TRANSFER_BAD_HANDLE;
    if (s->Code("get") != 0) return s->Code("get");
    // Before the first listing there are no names, so every index fails.
    if (index < 0 || static_cast<size_t>(index) >= s->names.size()) return TRANSFER_FAILED;
    CopyText(s->names[static_cast<size_t>(index)], buffer, size);
    return TRANSFER_OK;
}

TRANSFER_EXPORT int32_t TransferReceivePackage(TransferHandle handle, const char* name, TransferStream* stream) {
    std::lock_guard<std::mutex> guard(lock);
    Session* s = Find(handle);
    if (s == nullptr) return TRANSFER_BAD_HANDLE;
    if (s->Code("receive") != 0) return s->Code("receive");
    std::ifstream in(s->Value("dir") + "/" + name, std::ios::binary);
    if (!in) return TRANSFER_FAILED;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int64_t n = static_cast<int64_t>(data.size());
    // A stream that takes fewer bytes than offered makes the call fail.
    return stream->Write(stream->Context, data.data(), n) == n ? TRANSFER_OK : TRANSFER_FAILED;
}

#ifndef SCRIPTED_WITHOUT_DELETE
TRANSFER_EXPORT int32_t TransferDeletePackage(TransferHandle handle, const char* name) {
    std::lock_guard<std::mutex> guard(lock);
    Session* s = Find(handle);
    if (s == nullptr) return TRANSFER_BAD_HANDLE;
    if (s->Code("delete") != 0) return s->Code("delete");
    // The result of remove is not looked at, so deleting a package that is not there also
    // succeeds.
    std::remove((s->Value("dir") + "/" + name).c_str());
    return TRANSFER_OK;
}
#endif

TRANSFER_EXPORT int32_t TransferError(TransferHandle handle, char* buffer, int32_t size) {
    std::lock_guard<std::mutex> guard(lock);
    Session* s = Find(handle);
    if (s == nullptr) return TRANSFER_BAD_HANDLE;
    CopyText(s->Value("errortext"), buffer, size);
    // Code() would turn a missing entry into 0, but here the default is a failure. An explicit 0
    // therefore stays distinct and lets a test have the plug-in deny the error.
    const std::string result = s->Value("errorresult");
    return result.empty() ? TRANSFER_FAILED : std::stoi(result);
}

}  // extern "C"
