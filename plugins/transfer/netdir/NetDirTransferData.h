#pragma once
// Session of shuttle_netdir: packages are files in a directory that both
// sides of the offline exchange reach (local or network-mounted).
//
// Parameter: "netdir.dropoffdir" (+ ".0" / ".1"), required. The directory is
// not touched at open; every send, listing, receive and deletion first
// creates it (with its parents) when missing. A package is written under a
// temporary name in the directory and renamed into place when complete; the
// first send of a link's packages of one status in a session first removes
// the temporary files that writes of them left behind (StalePartPattern):
// only one run serves a link's side at a time.
#include <set>
#include <string>
#include <vector>

#include "plugins/transfer/core/TransferData.h"

namespace mirro::transfer {

class TNetDirTransferData final : public TTransferData {
public:
    // The shared directory, ending in "/" (or ":" or "\") after the open.
    std::string SharedDir;

    void Open(uint8_t direction, const TParamLines& params) override;
    void SendPackage(const std::string& name, TransferStream& stream) override;
    void ListPackages(const std::string& mask, std::vector<std::string>& names) override;
    void ReceivePackage(const std::string& name, TransferStream& stream) override;
    void DeletePackage(const std::string& name) override;

private:
    // StalePartPattern of the links whose left-behind temporary files this
    // session removed.
    std::set<std::string> CleanedLinks;
};

// Appends "/" to a non-empty Text whose last character is none of "/", ":"
// and "\".
void IncludeTrailingSlash(std::string& text);

// Creates Path and its missing parents; a trailing "/" is ignored. Failure is
// not reported: the file operation that follows fails with its own text.
void EnsureDirectory(const std::string& path);

}  // namespace mirro::transfer
