// The built mirro_udf.so itself: its file name, what it exports and what it
// depends on, and that the server's loader finds every declared entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "udf/MirroUdf.h"
#include "udf/UdfDeclarations.h"

namespace mirro::udf::test {
namespace {

// An unset variable marks the test as failed but does not stop it: the path falls back to
// ./lib/mirro_udf.so and the caller carries on with that.
std::string LibraryPath() {
    const char* build = std::getenv("MIRRO_BUILD_DIR");
    if (build == nullptr) ADD_FAILURE() << "MIRRO_BUILD_DIR is not set";
    return std::string(build ? build : ".") + "/lib/mirro_udf.so";
}

// Output of a shell command; a failing command is a test failure.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The loop above reads to end of file before this call, so the command is not cut off while
    // still writing. The status is nonzero for a failing exit code and also for death by a signal.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

// The names are compared case-sensitively with the symbol table. A function that gains or loses
// MIRRO_UDF_API in the header needs the same change here.
const std::set<std::string> kExports = {
    "NowUTC",
    "Cmp_Blobs",
    "Integer_To_Blob",
    "Double_To_Blob",
    "TimeStamp_To_Blob",
    "String_To_Blob",
    "Blob_To_Integer",
    "Blob_To_Double",
    "Blob_To_TimeStamp",
    "Blob_To_String",
    "Blob_Length",
    "Concat_Blobs",
    "Memo_Line_Count",
    "Memo_Get_Line",
    "Bit_And",
    "Bit_Or",
    "Bit_Xor",
    "Bit_Not",
    "blob_to_buff2",
    "blob_to_buff",
    "buff_to_blob",
    "buff_rtrim",
    "ib_util_isc_encode_timestamp",
};

TEST(UdfLibrary, ExportsExactlyTheEntryPointsAndHelpers) {
    // With -P each line starts with the symbol name, followed by its type, so the first field is
    // the name. --defined-only leaves out symbols the library merely imports.
    std::istringstream lines(RunCommand("nm -D --defined-only -P '" + LibraryPath() + "'"));
    std::set<std::string> exported;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        exported.insert(name);
    }
    EXPECT_EQ(exported, kExports);
}

TEST(UdfLibrary, DependsOnlyOnTheCLibraryAndTheServersIbUtil) {
    std::istringstream lines(RunCommand("readelf -d '" + LibraryPath() + "'"));
    std::set<std::string> needed;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        size_t open = line.find('['), close = line.find(']');
        ASSERT_NE(open, std::string::npos) << line;
        // The library name stands between the brackets, so "[libc.so.6]" yields "libc.so.6".
        needed.insert(line.substr(open + 1, close - open - 1));
    }
    // Equality also rejects additions: code that pulls in the C++ runtime library would add an
    // entry and fail here.
    EXPECT_EQ(needed, (std::set<std::string>{"libc.so.6", "libib_util.so"}));
}

TEST(UdfLibrary, EveryDeclaredEntryPointResolves) {
    // RTLD_NOW binds every undefined function at load time, so an unresolvable import fails here
    // and not at a later call.
    void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const UdfDeclaration& udf : kUdfDeclarations)
        EXPECT_NE(dlsym(module, std::string(udf.entry).c_str()), nullptr) << udf.entry;
    // decltype takes only the function's type from the header, so this test needs no link against
    // the library.
    auto bitXor = reinterpret_cast<decltype(&Bit_Xor)>(dlsym(module, "Bit_Xor"));
    ASSERT_NE(bitXor, nullptr);
    ISC_LONG a = 0x0F0F, b = 0x00FF;
    EXPECT_EQ(bitXor(&a, &b), 0x0FF0);
    dlclose(module);
}

}  // namespace
}  // namespace mirro::udf::test
