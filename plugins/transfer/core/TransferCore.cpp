/*
 * Keeps the error state of a session between calls. A failure's text stays in ErrorMessage until
 * GetTransferError hands it out or the next call clears it, while a non-zero ErrorCode marks a
 * failed open and makes its text permanent.
 */
#include "plugins/transfer/core/TransferCore.h"

#include <algorithm>
#include <cstring>

#include "plugins/transfer/core/TransferRegistry.h"

namespace mirro::transfer {

int32_t CheckTransferHandle(TransferHandle handle, TTransferData** data) {
    if (handle == 0) return TRANSFER_NULL_HANDLE;
    TTransferData* found = TTransferRegistry::Instance().Find(handle);
    if (found == nullptr) return TRANSFER_BAD_HANDLE;
    *data = found;
    if (found->ErrorCode == 0) found->ErrorMessage.clear();
    return found->ErrorCode;
}

void ClearTransferError(TTransferData& data) { data.ErrorMessage.clear(); }

void SetTransferError(TTransferData& data, const std::string& message) {
    data.ErrorMessage = message.empty() ? std::string("Transfer failed") : message;
}

std::string CurrentExceptionText() {
    try {
        // Rethrows the current exception to find its type; with none being handled, this would end
        // the process.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

void CopyToBuffer(const std::string& text, char* buffer, int32_t bufSize) {
    if (buffer == nullptr) return;
    const size_t limit = bufSize > 0 ? static_cast<size_t>(bufSize) : 0;
    const size_t count = std::min(text.size(), limit);
    std::memcpy(buffer, text.data(), count);
    // The zero byte comes on top of bufSize: "abcdef" with bufSize 4 writes "abcd" and a zero at
    // index 4, so the buffer needs five bytes.
    buffer[count] = '\0';
}

int32_t GetTransferError(TransferHandle handle, char* buffer, int32_t bufSize) {
    if (handle == 0) return TRANSFER_NULL_HANDLE;
    TTransferData* data = TTransferRegistry::Instance().Find(handle);
    if (data == nullptr) return TRANSFER_BAD_HANDLE;
    int32_t code = data->ErrorCode;
    CopyToBuffer(data->ErrorMessage, buffer, bufSize);
    // A failed call leaves ErrorCode at 0, so its text alone signals the failure. The first query
    // returns TRANSFER_FAILED and empties the text, and a second one returns 0.
    if (!data->ErrorMessage.empty()) code = TRANSFER_FAILED;
    if (data->ErrorCode == 0) data->ErrorMessage.clear();
    return code;
}

}  // namespace mirro::transfer
