#pragma once
// The failure that a plug-in body raises; the exports turn it (and any other
// exception) into TRANSFER_FAILED with its text as the handle's error message.
#include <stdexcept>
#include <string>

namespace mirro::transfer {

class ETransferError : public std::runtime_error {
public:
    explicit ETransferError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void RaiseTransferError(const std::string& message) { throw ETransferError(message); }

}  // namespace mirro::transfer
