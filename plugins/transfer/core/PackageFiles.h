#pragma once
// Package file names on a transfer medium: "mirrovanoutboundbundles_" + name
// + ".mvg", the listing pattern, the temporary name a package is written
// under, and the rule that keeps names plain.
#include <string>
#include <string_view>

#include "plugins/transfer/TransferPlugin.h"

namespace mirro::transfer {

inline constexpr std::string_view PackageFilePrefix = TRANSFER_PACKAGE_FILE_PREFIX;
inline constexpr std::string_view PackageFileExtension = TRANSFER_PACKAGE_FILE_EXTENSION;

// Throws ETransferError "Invalid package name \"<name>\"" unless Name is plain:
// no "/", no "\", no "..", no control character.
void CheckPackageName(const std::string& name);
// The same rule for a listing mask ("Invalid package name mask \"<mask>\"").
void CheckPackageMask(const std::string& mask);

// File name of package Name (checked with CheckPackageName).
std::string PackageFileName(const std::string& name);

// A fresh temporary name for writing FileName: FileName + "." + random hex +
// ".part". It matches no listing pattern, and two writers never pick the same.
std::string TemporaryFileName(const std::string& fileName);

// Shell-style pattern of the temporary files that writes of the packages of
// FileName's link and status left behind: its name up to the last "_"
// (schema, status, group, target: the link and the side that sends those
// packages), any transfer id, the extension and a temporary suffix. Empty
// when the name has no "_".
std::string StalePartPattern(const std::string& fileName);

// Shell-style pattern of the files a listing with Mask takes (Mask checked
// with CheckPackageMask).
std::string PackageListingPattern(const std::string& mask);

// True when FileName as a whole matches Pattern ("*", "?", brackets).
bool MatchesPattern(const std::string& pattern, const std::string& fileName);

}  // namespace mirro::transfer
