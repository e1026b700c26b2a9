/*
 * Turns the status vector of a failed client library call into an exception and classifies it.
 * CheckStatus decides whether there is an error, FromStatus gathers text, codes and SQLCODE, and
 * the connection tests then work on the collected codes without needing the vector.
 */
#include "db/IBError.h"

#include <algorithm>

namespace mirro {

EIBInterBaseError::EIBInterBaseError(const std::string& message, std::vector<int64_t> gdsCodes, int sqlCode)
    : EIBError(message), gdsCodes_(std::move(gdsCodes)), sqlCode_(sqlCode) {}

bool EIBInterBaseError::HasGDSCode(int64_t code) const {
    return std::find(gdsCodes_.begin(), gdsCodes_.end(), code) != gdsCodes_.end();
}

namespace {

// The gds codes of the error part of a status vector (warnings are not errors).
std::vector<int64_t> CollectCodes(const ISC_STATUS* status) {
    // Walks the vector by clusters of a kind and its arguments. For gds, A, string, pointer, gds,
    // B, end the result is A, B. A wrong step width would make an argument be read as a kind.
    std::vector<int64_t> codes;
    const ISC_STATUS* p = status;
    while (*p != isc_arg_end) {
        ISC_STATUS kind = *p++;
        switch (kind) {
            case isc_arg_gds:
                codes.push_back(static_cast<int64_t>(*p++));
                break;
            case isc_arg_cstring:
                p += 2;  // length, pointer
                break;
            case isc_arg_warning:
                return codes;
            default:
                ++p;  // one argument: string, number, interpreted text, OS code, SQLSTATE
                break;
        }
    }
    return codes;
}

std::string Interpret(const ISC_STATUS* status) {
    std::string text;
    const ISC_STATUS* vector = status;
    char line[1024];
    // Each call yields one message and moves the pointer to the next, until it returns 0.
    while (fb_interpret(line, sizeof line, &vector) > 0) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text.empty() ? "Unknown database error" : text;
}

}  // namespace

EIBInterBaseError EIBInterBaseError::FromStatus(const ISC_STATUS* status) {
    // Reads the full ISC_STATUS_LENGTH entries, so the caller must pass a whole status array, not
    // a shorter one.
    ISC_STATUS copy[ISC_STATUS_LENGTH];
    std::copy(status, status + ISC_STATUS_LENGTH, copy);
    int sqlCode = static_cast<int>(isc_sqlcode(copy));
    return EIBInterBaseError(Interpret(copy), CollectCodes(copy), sqlCode);
}

void CheckStatus(const ISC_STATUS* status) {
    // A vector starting 1, 0 is a success, even if warnings follow.
    if (status[0] == 1 && status[1] != 0) throw EIBInterBaseError::FromStatus(status);
}

bool IsConnectionLostCode(int64_t code) {
    switch (code) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_net_init_error:
        case isc_net_connect_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_att_shutdown:
        case isc_shutdown:
        case isc_net_server_shutdown:
            return true;
        default:
            return false;
    }
}

bool IsConnectionLostError(const EIBError& error) {
    const auto* server = dynamic_cast<const EIBInterBaseError*>(&error);
    if (!server) return false;
    const auto& codes = server->GDSCodes();
    // One matching code anywhere in the chain is enough, as the network code may come after a more
    // general one.
    return std::any_of(codes.begin(), codes.end(), IsConnectionLostCode);
}

}  // namespace mirro
