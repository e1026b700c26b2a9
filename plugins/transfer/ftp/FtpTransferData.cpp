/*
 * Carries out the package operations over one FTP connection, translating between package names
 * and the file names in the directory. Open reads the settings, resolves the login and connects;
 * it has to come first, since the other operations go through Connection(), which throws while
 * there is no connection object.
 */
#include "plugins/transfer/ftp/FtpTransferData.h"

#include "plugins/transfer/core/PackageFiles.h"
#include "plugins/transfer/core/TransferError.h"
#include "plugins/transfer/ftp/FtpSettings.h"

namespace mirro::transfer {

void TFtpTransferData::Open(uint8_t direction, const TParamLines& params) {
    Params = params;
    Direction = direction;
    const TFtpSettings settings = ReadFtpSettings(Params, Direction);
    const TFtpLogin login = ResolveFtpLogin(settings);
    DropOffDir = settings.DropOffDir;
    Ftp = std::make_unique<TFtpConnection>(settings, login);
    Ftp->Connect();
}

TFtpConnection& TFtpTransferData::Connection() {
    if (!Ftp) RaiseTransferError("Not connected");
    return *Ftp;
}

void TFtpTransferData::SendPackage(const std::string& name, TransferStream& stream) {
    Connection().Upload(PackageFileName(name), stream);
}

void TFtpTransferData::ListPackages(const std::string& mask, std::vector<std::string>& names) {
    const std::string pattern = PackageListingPattern(mask);
    for (const std::string& fileName : Connection().ListNames()) {
        if (!MatchesPattern(pattern, fileName)) continue;
        // Relies on the pattern matching only names that start with the prefix; substr would throw
        // on a shorter name.
        std::string name = fileName.substr(PackageFilePrefix.size());
        // Cuts at the first dot, so "17.a.b" after the prefix gives "17". Names are appended in
        // the server's order without removing duplicates.
        const size_t dot = name.find('.');
        if (dot != std::string::npos) name.erase(dot);
        names.push_back(std::move(name));
    }
}

void TFtpTransferData::ReceivePackage(const std::string& name, TransferStream& stream) {
    Connection().Download(PackageFileName(name), stream);
}

void TFtpTransferData::DeletePackage(const std::string& name) { Connection().Delete(PackageFileName(name)); }

std::unique_ptr<TTransferData> CreateTransferData() { return std::make_unique<TFtpTransferData>(); }

}  // namespace mirro::transfer
