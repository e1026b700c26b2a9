/*
 * Attaches to a server's services manager and exchanges parameter blocks and replies with it over
 * one handle. A nonzero handle means attached, and the server name and protocol are fixed while it
 * is. Attach turns the parameter lines into a block and opens the handle; StartAction then
 * launches an action, and its progress or text output is read through Query. The end-of-output
 * flag is reset by attaching and by each successful start, and set while reading lines.
 */
#include "db/IBService.h"

#include <algorithm>

#include "db/IBError.h"
#include "db/IBInfo.h"

namespace mirro {

TIBCustomService::~TIBCustomService() {
    if (handle_) {
        // The status is collected but not checked, because an exception leaving a destructor would
        // end the program.
        TStatusVector status;
        isc_service_detach(status.get(), &handle_);
    }
}

void TIBCustomService::SetServerName(const std::string& name) {
    // Setting the same name again is accepted even while attached.
    if (name == serverName_) return;
    if (Active()) throw EIBClientError("Cannot change the server of an attached service");
    serverName_ = name;
}

void TIBCustomService::SetProtocol(TServiceProtocol protocol) {
    if (protocol == protocol_) return;
    if (Active()) throw EIBClientError("Cannot change the protocol of an attached service");
    protocol_ = protocol;
}

std::string TIBCustomService::ServiceManagerName() const {
    switch (protocol_) {
        case TServiceProtocol::Local:
            return "service_mgr";
        case TServiceProtocol::NamedPipe:
            return "\\\\" + serverName_ + "\\service_mgr";
        case TServiceProtocol::SPX:
            return serverName_ + "@service_mgr";
        case TServiceProtocol::TCP:
        default:
            return serverName_ + ":service_mgr";
    }
}

void TIBCustomService::CheckActive() const {
    if (!Active()) throw EIBClientError("Service not attached");
}

void TIBCustomService::Attach() {
    if (Active()) return;
    if (protocol_ != TServiceProtocol::Local && serverName_.empty()) throw EIBClientError("Service has no server name");
    std::string spb;
    // The two version bytes must lead the block; each parameter follows as a tag, a one-byte
    // length and the value, so the user SYSDBA becomes the tag, 6 and six characters.
    spb += static_cast<char>(isc_spb_version);
    spb += static_cast<char>(isc_spb_current_version);
    for (const auto& line : params_.Lines()) {
        std::string name = IBUpperCase(TIBParamList::LineName(line));
        std::string value = TIBParamList::LineValue(line);
        unsigned char tag;
        if (name.empty() || name == "LC_CTYPE")
            continue;
        else if (name == "USER_NAME" || name == "USER")
            tag = isc_spb_user_name;
        else if (name == "PASSWORD")
            tag = isc_spb_password;
        else if (name == "SQL_ROLE_NAME" || name == "ROLE")
            tag = isc_spb_sql_role_name;
        else
            throw EIBClientError("Unknown service parameter \"" + TIBParamList::LineName(line) + "\"");
        // The length has to fit one byte: 256 would be written as 0 and the value's characters
        // would be read as further tags.
        if (value.size() > 255) throw EIBClientError("Service parameter value too long");
        spb += static_cast<char>(tag);
        spb += static_cast<char>(value.size());
        spb += value;
    }
    std::string name = ServiceManagerName();
    TStatusVector status;
    isc_svc_handle handle = 0;
    isc_service_attach(status.get(), 0, name.c_str(), &handle, static_cast<unsigned short>(spb.size()), spb.data());
    // Check throws before the member is assigned, so a failed attach leaves the object detached.
    status.Check();
    handle_ = handle;
    eof_ = false;
}

void TIBCustomService::Detach() {
    if (!Active()) return;
    TStatusVector status;
    isc_service_detach(status.get(), &handle_);
    // Cleared before the check, so the object counts as detached even when the server reports an
    // error, and the destructor does not detach again.
    handle_ = 0;
    status.Check();
}

void TIBCustomService::AddString(std::string& spb, unsigned char tag, const std::string& value) {
    if (value.size() > 65535) throw EIBClientError("Service parameter value too long");
    spb += static_cast<char>(tag);
    // Low byte first: a length of 300 (0x012C) goes out as 2C 01.
    spb += static_cast<char>(value.size() & 0xFF);
    spb += static_cast<char>((value.size() >> 8) & 0xFF);
    spb += value;
}

void TIBCustomService::AddInt(std::string& spb, unsigned char tag, uint32_t value) {
    spb += static_cast<char>(tag);
    // Four bytes, lowest first: 500 becomes F4 01 00 00.
    for (int i = 0; i < 4; ++i) spb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void TIBCustomService::StartAction(const std::string& spb) {
    CheckActive();
    TStatusVector status;
    isc_service_start(status.get(), &handle_, nullptr, static_cast<unsigned short>(spb.size()), spb.data());
    status.Check();
    eof_ = false;
}

std::string TIBCustomService::Query(const std::string& items, size_t replySize) {
    return Query(std::string(), items, replySize);
}

std::string TIBCustomService::Query(const std::string& send, const std::string& items, size_t replySize) {
    CheckActive();
    if (send.size() > 65535) throw EIBClientError("Service query too long");
    // The size is passed as an unsigned short, hence the cap: 65536 would wrap to 0. The whole
    // zero-filled buffer is returned, so callers find the end of the data from the tags and
    // lengths in it.
    std::string reply(std::min<size_t>(replySize, 65535), '\0');
    TStatusVector status;
    isc_service_query(status.get(), &handle_, nullptr, static_cast<unsigned short>(send.size()),
                      send.empty() ? nullptr : send.data(), static_cast<unsigned short>(items.size()), items.data(),
                      static_cast<unsigned short>(reply.size()), reply.data());
    status.Check();
    return reply;
}

bool TIBCustomService::IsServiceRunning() {
    std::string reply = Query(std::string(1, static_cast<char>(isc_info_svc_running)), 64);
    const char* p = reply.data();
    // A reply that opens with another tag counts as not running.
    if (static_cast<unsigned char>(p[0]) != isc_info_svc_running) return false;
    return isc_vax_integer(p + 1, 4) != 0;
}

std::string TIBCustomService::GetNextLine() {
    if (eof_) return {};
    std::string reply = Query(std::string(1, static_cast<char>(isc_info_svc_line)), 16 * 1024);
    const char* p = reply.data();
    if (static_cast<unsigned char>(p[0]) != isc_info_svc_line) {
        eof_ = true;
        return {};
    }
    size_t length = static_cast<size_t>(isc_vax_integer(p + 1, 2));
    // The text starts after the tag and the two length bytes: with length 5 it fills bytes 3 to 7.
    std::string line(p + 3, length);
    if (length == 0) {
        // An empty reply ends the output unless the server only had nothing ready.
        unsigned char next = static_cast<unsigned char>(p[3]);
        // With either of these two tags the caller gets "" while Eof() stays false and has to call
        // again, so only Eof() tells the end.
        if (next != isc_info_data_not_ready && next != isc_info_truncated) eof_ = true;
    }
    return line;
}

}  // namespace mirro
