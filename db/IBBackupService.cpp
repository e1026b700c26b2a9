/*
 * Builds the parameter blocks that start a backup or restore on the server and decodes the replies
 * of a transfer through the client. ServiceStart comes first; then ReadStream (backup) or Exchange
 * (restore) is called again and again until it reports the end. Both walk a reply as a run of
 * tagged items and check each length against the end of the buffer before they use it.
 */
#include "db/IBBackupService.h"

#include "db/IBError.h"

namespace mirro {

namespace {

// The whole text must be a number that fits 32 bits: for "12x" stoull uses 2 of 3 characters,
// which is refused. The inner throw and stoull's own exceptions (empty text, out of range) end in
// the same catch, so the caller sees one kind of error.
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

// An unsigned little-endian number of n bytes (isc_vax_integer extends the
// sign of its last byte, which lengths above 32 KB must not get).
uint32_t UnsignedVax(const char* p, int n) {
    // Goes from the last byte to the first: 00 80 gives 0x80, then 0x8000 = 32768. The cast to
    // unsigned char keeps 0x80 from turning negative.
    uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// Reads the 2-byte length at p (past the tag) and checks it against the end
// of the reply.
size_t ItemLength(const char* p, const char* end) {
    // This check comes first because it keeps end - p - 2 from going negative before the cast to
    // size_t below.
    if (end - p < 2) throw EIBClientError("Service reply truncated");
    const size_t length = UnsignedVax(p, 2);
    if (static_cast<size_t>(end - p - 2) < length) throw EIBClientError("Service reply truncated");
    return length;
}

}  // namespace

// Asks for up to 65000 bytes, a length that still fits the 2-byte length field. The result is true
// when bytes came or the server reported that it was not ready, timed out or cut the reply; an
// empty item alone means the end.
bool TIBBackupService::ReadStream(std::string& data) {
    const std::string reply = Query(std::string(1, static_cast<char>(isc_info_svc_to_eof)), 65000);
    const char* p = reply.data();
    const char* end = p + reply.size();
    bool more = false;
    while (p < end) {
        const unsigned char tag = static_cast<unsigned char>(*p++);
        if (tag == isc_info_svc_to_eof) {
            const size_t length = ItemLength(p, end);
            data.append(p + 2, length);
            p += 2 + length;
            if (length > 0) more = true;
        } else if (tag == isc_info_truncated || tag == isc_info_data_not_ready || tag == isc_info_svc_timeout) {
            more = true;
        } else {
            break;  // isc_info_end
        }
    }
    return more;
}

// Sends at most one input block and reads what the server answers to it. A null data sends
// nothing, while an empty text still sends a line item of length 0, and the two mean different
// things to the server.
uint32_t TIBRestoreService::Exchange(const std::string* data, std::vector<std::string>& lines, bool& finished) {
    std::string send;
    if (data != nullptr) {
        if (data->size() > 65000) throw EIBClientError("Restore input block too long");
        send += static_cast<char>(isc_info_svc_line);
        // The length goes low byte first: 1000 bytes (0x03E8) are sent as E8 03.
        send += static_cast<char>(data->size() & 0xFF);
        send += static_cast<char>((data->size() >> 8) & 0xFF);
        send += *data;
        send += static_cast<char>(isc_info_end);
    }
    const std::string items{static_cast<char>(isc_info_svc_stdin), static_cast<char>(isc_info_svc_line)};
    const std::string reply = Query(send, items, 16 * 1024);
    const char* p = reply.data();
    const char* end = p + reply.size();
    uint32_t request = 0;
    bool more = false;
    while (p < end) {
        const unsigned char tag = static_cast<unsigned char>(*p++);
        if (tag == isc_info_svc_stdin) {
            if (end - p < 4) throw EIBClientError("Service reply truncated");
            request = UnsignedVax(p, 4);
            p += 4;
        } else if (tag == isc_info_svc_line) {
            const size_t length = ItemLength(p, end);
            if (length > 0) {
                lines.emplace_back(p + 2, length);
                more = true;
            }
            p += 2 + length;
        } else if (tag == isc_info_truncated || tag == isc_info_data_not_ready || tag == isc_info_svc_timeout) {
            more = true;
        } else {
            break;  // isc_info_end
        }
    }
    // An exchange that asks for no input but brought a line or a timeout is not the end; the
    // caller must call again.
    finished = request == 0 && !more;
    return request;
}

void TIBBackupService::ServiceStart() {
    if (DatabaseName.empty()) throw EIBClientError("Backup needs a database name");
    if (BackupFile.empty()) throw EIBClientError("Backup needs a backup file");
    std::string spb;
    AddTag(spb, isc_action_svc_backup);
    AddString(spb, isc_spb_dbname, DatabaseName);
    for (const auto& line : BackupFile) {
        auto eq = line.find('=');
        // The text is split at the first "=", and the length item must directly follow the file it
        // belongs to.
        AddString(spb, isc_spb_bkp_file, eq == std::string::npos ? line : line.substr(0, eq));
        if (eq != std::string::npos) AddInt(spb, isc_spb_bkp_length, ParseLength(line.substr(eq + 1)));
    }
    // The option bits are the server's backup flags.
    AddInt(spb, isc_spb_options, Options & 0x7F);
    const bool toClient = BackupFile.size() == 1 && BackupFile.front() == kServiceStdout;
    if (Verbose && !toClient) AddTag(spb, isc_spb_verbose);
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
    // Options = 1 gives 0x100, with neither bit set, so the create bit is added; Replace = 16
    // gives 0x1000 and is left as it is.
    if (!(flags & (isc_spb_res_replace | isc_spb_res_create))) flags |= isc_spb_res_create;
    AddInt(spb, isc_spb_options, flags);
    if (PageSize > 0) AddInt(spb, isc_spb_res_page_size, static_cast<uint32_t>(PageSize));
    if (Verbose) AddTag(spb, isc_spb_verbose);
    StartAction(spb);
}

}  // namespace mirro
