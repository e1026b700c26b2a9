/*
 * Gives package readers one common error for malformed input, and trims names with the same helper
 * whether they come from a caller or from a stored field.
 */
#include "engine/package/PackageFormat.h"

#include "base/StrUtils.h"
#include "engine/MirrovanError.h"

namespace mirro {

void RaiseBadPackage() { RaiseMirrovanError(kMsgBadPackage, 1); }

namespace {

std::string TrimTrailingBlanks(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

}  // namespace

// Cutting comes before trimming, so blanks left at the end by the cut are removed too.
std::string PackageStoredName(std::string_view name) { return TrimTrailingBlanks(name.substr(0, kPackageNameSize)); }

std::string FixedNameToStr(const char* name30) {
    return TrimTrailingBlanks(std::string_view(name30, kPackageNameSize));
}

std::string IntToSQLText(int32_t value) { return value == 0 ? std::string("NULL") : IntToStr(value); }

}  // namespace mirro
