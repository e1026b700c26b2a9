// The eight exports of a transfer plug-in. Each plug-in links this file (with
// the rest of the core) and supplies CreateTransferData for its medium.
#define TRANSFER_EXPORT __attribute__((visibility("default")))
#include "plugins/transfer/TransferPlugin.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "plugins/transfer/core/StreamIo.h"
#include "plugins/transfer/core/TransferCore.h"
#include "plugins/transfer/core/TransferError.h"
#include "plugins/transfer/core/TransferRegistry.h"

using namespace mirro::transfer;

// The exports must keep the signatures the callers' typedefs promise.
static_assert(std::is_same_v<decltype(&TransferOpen), TransferOpenFunc>);
static_assert(std::is_same_v<decltype(&TransferClose), TransferCloseFunc>);
static_assert(std::is_same_v<decltype(&TransferSendPackage), TransferSendPackageFunc>);
static_assert(std::is_same_v<decltype(&TransferReceivePackageNames), TransferReceivePackageNamesFunc>);
static_assert(std::is_same_v<decltype(&TransferGetReceivedPackageName), TransferGetReceivedPackageNameFunc>);
static_assert(std::is_same_v<decltype(&TransferReceivePackage), TransferReceivePackageFunc>);
static_assert(std::is_same_v<decltype(&TransferDeletePackage), TransferDeletePackageFunc>);
static_assert(std::is_same_v<decltype(&TransferError), TransferErrorFunc>);

namespace {

// A std::string must not be built from a null pointer, so NULL counts as empty text.
std::string TextArgument(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

extern "C" {

// Works in two stages. A failure while creating or registering the session leaves *Handle unset
// and no text to query; a failure in Open leaves a registered session that holds the reason.
int32_t TRANSFER_CALL TransferOpen(uint8_t Direction, const char* Params, TransferHandle* Handle) {
    if (Handle == nullptr) return TRANSFER_NULL_HANDLE;
    // The session is registered before anything that can fail, so the caller
    // gets a handle (and with it the failure's text) also when the open fails.
    TTransferData* data = nullptr;
    try {
        std::unique_ptr<TTransferData> created = CreateTransferData();
        // Taken before the move below, which empties the unique_ptr.
        data = created.get();
        *Handle = TTransferRegistry::Instance().Add(std::move(created));
    } catch (...) {
        return TRANSFER_FAILED;
    }
    try {
        data->Open(Direction, SplitParamLines(Params));
        return TRANSFER_OK;
    } catch (...) {
        // Set before the text, so the session counts as failed even if storing the text throws.
        // From then on CheckTransferHandle returns this code and RunTransferCall never reaches the
        // medium.
        data->ErrorCode = TRANSFER_FAILED;
        try {
            SetTransferError(*data, CurrentExceptionText());
        } catch (...) {
        }
        return TRANSFER_FAILED;
    }
}

// Does not use RunTransferCall, whose frame refers to the session until it returns, while here the
// session is destroyed on the way. Once a close has succeeded, the same handle gives
// TRANSFER_BAD_HANDLE.
int32_t TRANSFER_CALL TransferClose(TransferHandle Handle) {
    TTransferData* data = nullptr;
    const int32_t result = CheckTransferHandle(Handle, &data);
    if (result != TRANSFER_OK) return result;
    ClearTransferError(*data);
    // Destroyed here, outside the registry's lock: closing a connection can
    // take a while.
    TTransferRegistry::Instance().Remove(Handle).reset();
    return TRANSFER_OK;
}

int32_t TRANSFER_CALL TransferSendPackage(TransferHandle Handle, const char* Name, TransferStream* Stream) {
    // The arguments are checked inside the body, so a missing stream is reported through the
    // session's error text instead of throwing across the C interface.
    return RunTransferCall(Handle,
                           [&](TTransferData& data) { data.SendPackage(TextArgument(Name), RequireStream(Stream)); });
}

int32_t TRANSFER_CALL TransferReceivePackageNames(TransferHandle Handle, const char* Mask, int32_t* Count) {
    return RunTransferCall(Handle, [&](TTransferData& data) {
        // Having a list at all, even an empty one, is what tells TransferGetReceivedPackageName
        // that a listing was asked for.
        if (!data.Names) data.Names.emplace();
        // ListPackages appends, so names of an earlier listing would otherwise stay in front of
        // the new ones.
        data.Names->clear();
        data.ListPackages(TextArgument(Mask), *data.Names);
        // Reached only when the listing succeeded; after a failure the caller's Count is
        // unchanged.
        if (Count != nullptr) *Count = static_cast<int32_t>(data.Names->size());
    });
}

// Reads from the list stored by the last TransferReceivePackageNames and does not ask the medium
// again. After a listing of three names, indexes 0 to 2 are valid and 3 raises the bounds error.
int32_t TRANSFER_CALL TransferGetReceivedPackageName(TransferHandle Handle, int32_t Index, char* Buffer,
                                                     int32_t BufSize) {
    return RunTransferCall(Handle, [&](TTransferData& data) {
        if (!data.Names) RaiseTransferError("Package names not received");
        if (Index < 0 || static_cast<size_t>(Index) >= data.Names->size()) {
            RaiseTransferError("List index out of bounds (" + std::to_string(Index) + ")");
        }
        // A name longer than BufSize is cut, and the call still returns TRANSFER_OK.
        CopyToBuffer((*data.Names)[static_cast<size_t>(Index)], Buffer, BufSize);
    });
}

int32_t TRANSFER_CALL TransferReceivePackage(TransferHandle Handle, const char* Name, TransferStream* Stream) {
    // The stream is not rewound here, so the package lands at the position the caller left it at.
    return RunTransferCall(
        Handle, [&](TTransferData& data) { data.ReceivePackage(TextArgument(Name), RequireStream(Stream)); });
}

int32_t TRANSFER_CALL TransferDeletePackage(TransferHandle Handle, const char* Name) {
    return RunTransferCall(Handle, [&](TTransferData& data) { data.DeletePackage(TextArgument(Name)); });
}

// Stays outside RunTransferCall, which would clear the very text to be read and return early for a
// session whose open failed.
int32_t TRANSFER_CALL TransferError(TransferHandle Handle, char* Buffer, int32_t BufSize) {
    try {
        return GetTransferError(Handle, Buffer, BufSize);
    } catch (...) {
        return TRANSFER_FAILED;
    }
}

}  // extern "C"
