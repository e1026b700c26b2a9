#pragma once
// A transfer session: the error state that the exports report and the medium
// operations that each plug-in implements. The exports (TransferExports.cpp)
// own the frame around these operations: handle check, error reset, and the
// guard that turns any exception into TRANSFER_FAILED with its text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/transfer/TransferPlugin.h"
#include "plugins/transfer/core/TransferParams.h"

namespace mirro::transfer {

class TTransferData {
public:
    TTransferData() = default;
    virtual ~TTransferData() = default;
    TTransferData(const TTransferData&) = delete;
    TTransferData& operator=(const TTransferData&) = delete;

    // 0, or TRANSFER_FAILED once the open failed; no other value is stored.
    int32_t ErrorCode = 0;
    // The last failure's text; empty when there is none.
    std::string ErrorMessage;
    // Package names of the most recent listing; none before the first one.
    std::optional<std::vector<std::string>> Names;

    // Reads the parameters and prepares the medium.
    virtual void Open(uint8_t direction, const TParamLines& params) = 0;
    // Stores the stream's whole content as package Name.
    virtual void SendPackage(const std::string& name, TransferStream& stream) = 0;
    // Appends the names of the packages matching Mask to Names (given empty).
    virtual void ListPackages(const std::string& mask, std::vector<std::string>& names) = 0;
    // Writes package Name into the stream at its current position.
    virtual void ReceivePackage(const std::string& name, TransferStream& stream) = 0;
    // Removes package Name from the medium.
    virtual void DeletePackage(const std::string& name) = 0;
};

// Defined by each plug-in: a new, unopened session of its medium. Must not do
// anything that can fail but allocate, so that TransferOpen always yields a
// handle.
std::unique_ptr<TTransferData> CreateTransferData();

}  // namespace mirro::transfer
