#pragma once
// TDynamicLibrary: one dlopen handle of a plug-in library, closed with the
// object. Plug-ins (transfer plug-ins "shuttle_<method>.so", encoders
// "enc_<name>.so") are loaded by their bare file name, so the dynamic
// loader's search path decides where they come from (the RUNPATH of the
// program, LD_LIBRARY_PATH, the system's library folders); when it finds
// none, the program's own folder, the "lib" folder beside it (the build
// tree's layout) and the installed plug-in folder relative to the program
// (MIRRO_PLUGINDIR_FROM_PROGRAM, e.g. "../lib/mirro" from /usr/bin) are
// tried. No other path is used.
//
// IsPlainPluginName guards the part of a library name that comes from
// configuration or from a package: only letters, digits and "_", 1 to 64
// characters. Anything else (a path separator, "..", blanks) is refused
// before the loader sees it.
#include <string>
#include <string_view>

namespace mirro {

bool IsPlainPluginName(std::string_view name);

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Unload(); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;
    TDynamicLibrary(TDynamicLibrary&& other) noexcept;
    TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept;

    // Loads fileName (a bare file name, lazy binding, local symbols); false
    // when the loader cannot load it (Error() then holds its text).
    bool Load(const std::string& fileName);
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    // The address of an export, null when the library does not offer it.
    void* Symbol(const char* name) const;
    const std::string& FileName() const { return fileName_; }
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string fileName_;
    std::string error_;
};

}  // namespace mirro
