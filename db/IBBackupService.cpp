#include "db/IBBackupService.h"

#include "db/IBError.h"

namespace mirro {

namespace {

uint32_t ParseLength(const std::string& text) {
    try {
        size_t used = 0;
        unsigned long long v = std::stoull(text, &used);
        if (used != text.size() || v > 0xFFFFFFFFULL) throw std::exception();
        return static_cast<uint32_t>(v);
    } catch (...) {
        throw EIBClientError("Invalid file length \"" + text + "\"");
    }
}

}  // namespace

void TIBBackupService::ServiceStart() {
    if (DatabaseName.empty()) throw EIBClientError("Backup needs a database name");
    if (BackupFile.empty()) throw EIBClientError("Backup needs a backup file");
    std::string spb;
    AddTag(spb, isc_action_svc_backup);
    AddString(spb, isc_spb_dbname, DatabaseName);
    for (const auto& line : BackupFile) {
        auto eq = line.find('=');
        AddString(spb, isc_spb_bkp_file, eq == std::string::npos ? line : line.substr(0, eq));
        if (eq != std::string::npos) AddInt(spb, isc_spb_bkp_length, ParseLength(line.substr(eq + 1)));
    }
    // The option bits are the server's backup flags.
    AddInt(spb, isc_spb_options, Options & 0x7F);
    if (Verbose) AddTag(spb, isc_spb_verbose);
    StartAction(spb);
}

void TIBRestoreService::ServiceStart() {
    if (DatabaseName.empty()) throw EIBClientError("Restore needs a database name");
    if (BackupFile.empty()) throw EIBClientError("Restore needs a backup file");
    std::string spb;
    AddTag(spb, isc_action_svc_restore);
    for (const auto& file : BackupFile) AddString(spb, isc_spb_bkp_file, file);
    for (const auto& line : DatabaseName) {
        auto eq = line.find('=');
        AddString(spb, isc_spb_dbname, eq == std::string::npos ? line : line.substr(0, eq));
        if (eq != std::string::npos) AddInt(spb, isc_spb_res_length, ParseLength(line.substr(eq + 1)));
    }
    // The server's restore flags are the option bits moved up by eight.
    uint32_t flags = (Options & 0x7F) << 8;
    if (!(flags & (isc_spb_res_replace | isc_spb_res_create))) flags |= isc_spb_res_create;
    AddInt(spb, isc_spb_options, flags);
    if (PageSize > 0) AddInt(spb, isc_spb_res_page_size, static_cast<uint32_t>(PageSize));
    if (Verbose) AddTag(spb, isc_spb_verbose);
    StartAction(spb);
}

}  // namespace mirro
