#pragma once
// The frame that every export runs in, and the helpers of the error state.
#include <cstdint>
#include <exception>
#include <string>

#include "plugins/transfer/TransferPlugin.h"
#include "plugins/transfer/core/TransferData.h"

namespace mirro::transfer {

// TRANSFER_NULL_HANDLE for 0; TRANSFER_BAD_HANDLE when Handle is not
// registered; otherwise the session's ErrorCode (its ErrorMessage is cleared
// when that is 0). *Data is set whenever Handle is registered.
int32_t CheckTransferHandle(TransferHandle handle, TTransferData** data);

// Empties the session's error text.
void ClearTransferError(TTransferData& data);

// Records a failure's text; an empty text becomes a generic one, so that a
// TRANSFER_FAILED never comes without a reason.
void SetTransferError(TTransferData& data, const std::string& message);

// The text of the exception being handled (inside a catch block).
std::string CurrentExceptionText();

// Copies at most BufSize characters of Text into Buffer and a zero byte after
// them. A NULL Buffer is left alone; a negative BufSize counts as 0.
void CopyToBuffer(const std::string& text, char* buffer, int32_t bufSize);

// The body of TransferError.
int32_t GetTransferError(TransferHandle handle, char* buffer, int32_t bufSize);

// Frame of every export but TransferOpen and TransferError: checks the
// handle (a non-zero result returns at once), clears the error and runs Body
// on the session; any exception becomes TRANSFER_FAILED with its text.
template <class Body>
int32_t RunTransferCall(TransferHandle handle, Body&& body) noexcept {
    TTransferData* data = nullptr;
    const int32_t result = CheckTransferHandle(handle, &data);
    if (result != TRANSFER_OK) return result;
    ClearTransferError(*data);
    try {
        body(*data);
        return TRANSFER_OK;
    } catch (...) {
        try {
            SetTransferError(*data, CurrentExceptionText());
        } catch (...) {
            // No memory left even for the text: the result still says failed.
        }
        return TRANSFER_FAILED;
    }
}

}  // namespace mirro::transfer
