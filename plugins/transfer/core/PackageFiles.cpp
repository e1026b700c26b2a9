/*
 * Builds and matches the names a package file goes by. Names and masks pass one plainness check
 * before they become part of a file name or pattern, and a breach is thrown as an ETransferError.
 * The patterns are made to be read by MatchesPattern, so their escaping has to agree with its
 * fnmatch flags.
 */
#include "plugins/transfer/core/PackageFiles.h"

#include <fnmatch.h>

#include <cstdio>
#include <random>

#include "plugins/transfer/core/TransferError.h"

namespace mirro::transfer {

namespace {

bool IsPlain(const std::string& text) {
    // Unsigned, because a signed char would make UTF-8 bytes negative and the test against 0x20
    // would refuse them.
    for (unsigned char c : text) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return text.find("..") == std::string::npos;
}

}  // namespace

void CheckPackageName(const std::string& name) {
    if (!IsPlain(name)) RaiseTransferError("Invalid package name \"" + name + "\"");
}

void CheckPackageMask(const std::string& mask) {
    if (!IsPlain(mask)) RaiseTransferError("Invalid package name mask \"" + mask + "\"");
}

std::string PackageFileName(const std::string& name) {
    CheckPackageName(name);
    std::string file(PackageFilePrefix);
    file += name;
    file += PackageFileExtension;
    return file;
}

std::string TemporaryFileName(const std::string& fileName) {
    std::random_device random;
    const unsigned long long tag =
        (static_cast<unsigned long long>(random()) << 32) ^ static_cast<unsigned long long>(random());
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.part", tag);
    return fileName + suffix;
}

std::string StalePartPattern(const std::string& fileName) {
    const size_t last = fileName.rfind('_');
    // The prefix itself holds a "_", so a last "_" inside it means there is nothing to cut off.
    if (fileName.compare(0, PackageFilePrefix.size(), PackageFilePrefix) != 0 || last == std::string::npos ||
        last < PackageFilePrefix.size())
        return std::string();
    std::string pattern;
    for (size_t i = 0; i <= last; ++i) {
        const char c = fileName[i];
        // These characters count literally here; the backslash works because fnmatch runs without
        // FNM_NOESCAPE.
        if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '*';
    pattern += PackageFileExtension;
    pattern += ".*.part";
    return pattern;
}

// The added "*" makes the mask match the start of a name: "ab" also takes "abc", and an empty mask
// takes every package name.
std::string PackageListingPattern(const std::string& mask) {
    CheckPackageMask(mask);
    std::string pattern(PackageFilePrefix);
    pattern += mask;
    pattern += '*';
    pattern += PackageFileExtension;
    return pattern;
}

bool MatchesPattern(const std::string& pattern, const std::string& fileName) {
    return fnmatch(pattern.c_str(), fileName.c_str(), 0) == 0;
}

}  // namespace mirro::transfer
