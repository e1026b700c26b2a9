#pragma once
// Session of shuttle_ftp: packages are files in a directory on an FTP server.
// Each session owns one control connection, opened and logged in by the open
// and closed when the session is freed. Parameters: see FtpSettings.h.
#include <memory>
#include <string>
#include <vector>

#include "plugins/transfer/core/TransferData.h"
#include "plugins/transfer/ftp/FtpConnection.h"

namespace mirro::transfer {

class TFtpTransferData final : public TTransferData {
public:
    // The parameter text of the open, one line an item.
    TParamLines Params;
    // The open's direction, used for every parameter lookup.
    uint8_t Direction = 0;
    // The remote directory of all package files (empty: the login directory).
    std::string DropOffDir;

    void Open(uint8_t direction, const TParamLines& params) override;
    void SendPackage(const std::string& name, TransferStream& stream) override;
    // Takes the listed file names that match the package pattern, in the
    // server's order; a package name is the file name without the prefix, up
    // to its first ".".
    void ListPackages(const std::string& mask, std::vector<std::string>& names) override;
    void ReceivePackage(const std::string& name, TransferStream& stream) override;
    void DeletePackage(const std::string& name) override;

private:
    TFtpConnection& Connection();

    std::unique_ptr<TFtpConnection> Ftp;
};

}  // namespace mirro::transfer
