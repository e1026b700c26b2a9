/*
 * Loads a plug-in library by bare name and keeps its handle with one owner. Load first asks the
 * loader's search path, then tries three places relative to the program, and Symbol looks up
 * exports in whatever was loaded. An address from Symbol is valid only until the handle is closed
 * by Unload, another Load, an assignment or the destructor.
 */
#include "engine/offline/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "engine/VariableText.h"

namespace mirro {

bool IsPlainPluginName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

TDynamicLibrary::TDynamicLibrary(TDynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      fileName_(std::move(other.fileName_)),
      error_(std::move(other.error_)) {}

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        fileName_ = std::move(other.fileName_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool TDynamicLibrary::Load(const std::string& fileName) {
    Unload();
    fileName_ = fileName;
    error_.clear();
    // dlopen takes a name with a slash as a path and skips its search, so such a name is refused
    // here.
    if (fileName.find('/') != std::string::npos) {
        error_ = "not a bare library name";
        return false;
    }
    handle_ = dlopen(fileName.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle_ != nullptr) return true;
    const char* text = dlerror();
    // Copied at once, because the next dlerror call may invalidate the text. It stays the reported
    // error if the places below fail too.
    error_ = text != nullptr ? text : "cannot load";
    // Then next to the program, in the lib folder beside its folder (the
    // build tree) and in the suite's library folder of an installation.
    const std::string programDir = ProgramDirectory();
    if (programDir.empty()) return false;
    // programDir is joined without a separator, so it has to end in a slash: "/usr/bin/" gives
    // "/usr/bin/../lib/" plus the name for the second try.
    for (const std::string& path : {programDir + fileName, programDir + "../lib/" + fileName,
                                    programDir + MIRRO_PLUGINDIR_FROM_PROGRAM + "/" + fileName}) {
        handle_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle_ != nullptr) {
            error_.clear();
            return true;
        }
        // Discards the text of this failed try, so that it does not show up in a later dlerror
        // call.
        dlerror();
    }
    return false;
}

void TDynamicLibrary::Unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

void* TDynamicLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    // Clears an error left by an earlier call before the lookup.
    dlerror();
    return dlsym(handle_, name);
}

}  // namespace mirro
