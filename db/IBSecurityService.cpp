#include "db/IBSecurityService.h"

#include <chrono>
#include <thread>

#include "db/IBError.h"

namespace mirro {

namespace {

// How long a security action may take before the wait for it gives up: a
// server that never ends one would otherwise hold the caller for good.
constexpr std::chrono::seconds kActionDeadline{120};

}  // namespace

void TIBSecurityService::WaitWhileRunning() {
    const auto deadline = std::chrono::steady_clock::now() + kActionDeadline;
    while (IsServiceRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw EIBClientError("The server did not end the security action in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TIBSecurityService::RunAction(const std::string& spb) {
    StartAction(spb);
    WaitWhileRunning();
}

// The parameter block of an add or modify action: the user name, the password
// (always when adding, else only when set) and the other fields that are set.
std::string TIBSecurityService::UserActionBlock(unsigned char action, bool alwaysPassword) const {
    if (UserName.empty()) throw EIBClientError("User name is empty");
    std::string spb;
    AddTag(spb, action);
    AddString(spb, isc_spb_sec_username, UserName);
    if (alwaysPassword || !Password.empty()) AddString(spb, isc_spb_sec_password, Password);
    if (!FirstName.empty()) AddString(spb, isc_spb_sec_firstname, FirstName);
    if (!MiddleName.empty()) AddString(spb, isc_spb_sec_middlename, MiddleName);
    if (!LastName.empty()) AddString(spb, isc_spb_sec_lastname, LastName);
    if (UserID != 0) AddInt(spb, isc_spb_sec_userid, static_cast<uint32_t>(UserID));
    if (GroupID != 0) AddInt(spb, isc_spb_sec_groupid, static_cast<uint32_t>(GroupID));
    return spb;
}

void TIBSecurityService::AddUser() { RunAction(UserActionBlock(isc_action_svc_add_user, true)); }

void TIBSecurityService::ModifyUser() {
    // Only the fields that are set change; an empty password keeps the old one.
    RunAction(UserActionBlock(isc_action_svc_modify_user, false));
}

void TIBSecurityService::DeleteUser() {
    if (UserName.empty()) throw EIBClientError("User name is empty");
    std::string spb;
    AddTag(spb, isc_action_svc_delete_user);
    AddString(spb, isc_spb_sec_username, UserName);
    RunAction(spb);
}

void TIBSecurityService::DisplayUsers() {
    std::string spb;
    AddTag(spb, isc_action_svc_display_user);
    FetchUsers(spb);
}

void TIBSecurityService::DisplayUser(const std::string& userName) {
    std::string spb;
    AddTag(spb, isc_action_svc_display_user);
    AddString(spb, isc_spb_sec_username, userName);
    FetchUsers(spb);
}

void TIBSecurityService::FetchUsers(const std::string& spb) {
    users_.clear();
    StartAction(spb);
    // The list may come in several replies; each carries a part of it. A
    // busy server may answer before it has the list ready (an empty part
    // while the action still runs), or with the part it has so far: the
    // list is whole only once an empty part comes after the action ended.
    // Stopping earlier would cut the list short (a user missing, or an
    // item cut in two) and leave the action waiting for its reader.
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + kActionDeadline;
    for (;;) {
        std::string reply = Query(std::string(1, static_cast<char>(isc_info_svc_get_users)), 65000);
        const char* p = reply.data();
        if (static_cast<unsigned char>(p[0]) != isc_info_svc_get_users) break;
        size_t length = static_cast<size_t>(isc_vax_integer(p + 1, 2));
        data.append(p + 3, length);
        const unsigned char next = static_cast<unsigned char>(p[3 + length]);
        if (next == isc_info_truncated) continue;
        if (length == 0 && next != isc_info_data_not_ready && !IsServiceRunning()) break;
        if (std::chrono::steady_clock::now() > deadline)
            throw EIBClientError("The server did not deliver the user list in time");
        if (length == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    size_t i = 0;
    auto readString = [&](std::string& out) {
        if (i + 2 > data.size()) throw EIBClientError("Malformed user list");
        size_t n = static_cast<size_t>(isc_vax_integer(data.data() + i, 2));
        i += 2;
        if (i + n > data.size()) throw EIBClientError("Malformed user list");
        out.assign(data, i, n);
        i += n;
    };
    auto readInt = [&]() {
        if (i + 4 > data.size()) throw EIBClientError("Malformed user list");
        int v = static_cast<int>(isc_vax_integer(data.data() + i, 4));
        i += 4;
        return v;
    };
    while (i < data.size()) {
        unsigned char tag = static_cast<unsigned char>(data[i++]);
        std::string text;
        switch (tag) {
            case isc_spb_sec_username:
                users_.emplace_back();
                readString(users_.back().UserName);
                break;
            case isc_spb_sec_firstname:
                readString(text);
                if (!users_.empty()) users_.back().FirstName = text;
                break;
            case isc_spb_sec_middlename:
                readString(text);
                if (!users_.empty()) users_.back().MiddleName = text;
                break;
            case isc_spb_sec_lastname:
                readString(text);
                if (!users_.empty()) users_.back().LastName = text;
                break;
            case isc_spb_sec_userid: {
                int v = readInt();
                if (!users_.empty()) users_.back().UserID = v;
                break;
            }
            case isc_spb_sec_groupid: {
                int v = readInt();
                if (!users_.empty()) users_.back().GroupID = v;
                break;
            }
            case isc_spb_sec_admin:
                readInt();
                break;
            case isc_info_end:
                i = data.size();
                break;
            default:
                throw EIBClientError("Unexpected item " + std::to_string(tag) + " in the user list");
        }
    }
    WaitWhileRunning();
}

}  // namespace mirro
