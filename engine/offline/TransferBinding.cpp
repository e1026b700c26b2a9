/*
 * Calls a transfer plug-in through its C exports and turns its integer results into C++
 * exceptions. A session loads the library, opens a handle, passes that handle to the package calls
 * and closes it at the end. Package data flows the other way: the plug-in calls back into the four
 * stream functions, which reach the caller's TStream through the context pointer. A listing has to
 * succeed before names are fetched by index, and the error text is fetched with the handle of the
 * call that failed.
 */
#include "engine/offline/TransferBinding.h"

#include <vector>

#include "base/Format.h"
#include "base/Streams.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// The context must be the TStream pointer the adapter stored; the cast has no way to check it.
TStream& StreamOf(void* context) { return *static_cast<TStream*>(context); }

int64_t TRANSFER_CALL StreamRead(void* context, void* buffer, int64_t count) {
    // Refused before the cast to size_t, where -1 would become the largest possible count.
    if (count < 0) return -1;
    try {
        return static_cast<int64_t>(StreamOf(context).Read(buffer, static_cast<size_t>(count)));
    } catch (...) {
        return -1;
    }
}

int64_t TRANSFER_CALL StreamWrite(void* context, const void* buffer, int64_t count) {
    if (count < 0) return -1;
    try {
        return static_cast<int64_t>(StreamOf(context).Write(buffer, static_cast<size_t>(count)));
    } catch (...) {
        return -1;
    }
}

int32_t TRANSFER_CALL StreamSeek(void* context, int64_t position) {
    if (position < 0) return -1;
    try {
        StreamOf(context).SetPosition(position);
        return 0;
    } catch (...) {
        return -1;
    }
}

int64_t TRANSFER_CALL StreamSize(void* context) {
    try {
        return StreamOf(context).Size();
    } catch (...) {
        return -1;
    }
}

}  // namespace

// Only the stream's address is kept, so the stream must outlive the adapter, and the adapter must
// outlive the plug-in's use of Get().
TTransferStreamAdapter::TTransferStreamAdapter(TStream& stream) {
    callbacks_.Context = &stream;
    callbacks_.Read = &StreamRead;
    callbacks_.Write = &StreamWrite;
    callbacks_.Seek = &StreamSeek;
    callbacks_.Size = &StreamSize;
}

TTransferLibrary::TTransferLibrary(const std::string& method) : method_(method) {
    // The name is tested first, so a method that fails the test never becomes part of a file name
    // for the loader.
    if (!IsPlainPluginName(method) ||
        !library_.Load(std::string(TRANSFER_LIBRARY_PREFIX) + method + TRANSFER_LIBRARY_SUFFIX))
        throw EMirrovanError(Format("Cannot load transfer library \"{}\"", method), 1);
}

void* TTransferLibrary::Export(const char* name) {
    void* symbol = library_.Symbol(name);
    if (symbol == nullptr)
        throw EMirrovanError(Format("Transfer library \"{}\" has no export \"{}\"", method_, name), 1);
    return symbol;
}

void TTransferLibrary::Open(uint8_t direction, const std::string& params, TransferHandle& handle) {
    auto open = reinterpret_cast<TransferOpenFunc>(Export(TRANSFER_EXPORT_OPEN));
    TransferHandle issued = 0;
    const int32_t code = open(direction, params.c_str(), &issued);
    // Handed out before the check, which may throw: the session's constructor needs the handle to
    // close it. If none was issued it stays 0, and the error text is then asked for with 0.
    handle = issued;
    CheckTransferResult(*this, issued, code);
}

void TTransferLibrary::SendPackage(TransferHandle handle, const std::string& name, TStream& stream) {
    auto send = reinterpret_cast<TransferSendPackageFunc>(Export(TRANSFER_EXPORT_SEND_PACKAGE));
    TTransferStreamAdapter adapter(stream);
    CheckTransferResult(*this, handle, send(handle, name.c_str(), adapter.Get()));
}

int32_t TTransferLibrary::ReceivePackageNames(TransferHandle handle, const std::string& mask) {
    auto list = reinterpret_cast<TransferReceivePackageNamesFunc>(Export(TRANSFER_EXPORT_RECEIVE_PACKAGE_NAMES));
    int32_t count = 0;
    CheckTransferResult(*this, handle, list(handle, mask.c_str(), &count));
    // A success result does not vouch for the count, so a negative one is an error; 0 is a valid
    // empty listing.
    if (count < 0) throw EMirrovanError(Format("Transfer library \"{}\" listed {} packages", method_, count), 1);
    return count;
}

std::string TTransferLibrary::GetReceivedPackageName(TransferHandle handle, int32_t index) {
    auto get = reinterpret_cast<TransferGetReceivedPackageNameFunc>(Export(TRANSFER_EXPORT_GET_RECEIVED_PACKAGE_NAME));
    // The plug-in is told one byte less than the array holds, so a name filling the whole stated
    // size still ends at the last byte.
    char buffer[TRANSFER_NAME_BUFFER_SIZE + 1] = {};
    CheckTransferResult(*this, handle, get(handle, index, buffer, TRANSFER_NAME_BUFFER_SIZE));
    buffer[TRANSFER_NAME_BUFFER_SIZE] = '\0';
    return std::string(buffer);
}

void TTransferLibrary::ReceivePackage(TransferHandle handle, const std::string& name, TStream& stream) {
    auto receive = reinterpret_cast<TransferReceivePackageFunc>(Export(TRANSFER_EXPORT_RECEIVE_PACKAGE));
    TTransferStreamAdapter adapter(stream);
    CheckTransferResult(*this, handle, receive(handle, name.c_str(), adapter.Get()));
}

void TTransferLibrary::DeletePackage(TransferHandle handle, const std::string& name) {
    auto remove = reinterpret_cast<TransferDeletePackageFunc>(Export(TRANSFER_EXPORT_DELETE_PACKAGE));
    CheckTransferResult(*this, handle, remove(handle, name.c_str()));
}

void TTransferLibrary::Close(TransferHandle handle) noexcept {
    // Looked up without Export, whose exception would end the program in a noexcept function;
    // without the export the handle is simply not closed.
    auto close = reinterpret_cast<TransferCloseFunc>(library_.Symbol(TRANSFER_EXPORT_CLOSE));
    if (close != nullptr) close(handle);
}

// The result goes back unchecked: CheckTransferResult calls this for a failure, and checking here
// would make the two call each other for as long as the export reports failure.
int32_t TTransferLibrary::Error(TransferHandle handle, std::string& text) {
    auto error = reinterpret_cast<TransferErrorFunc>(Export(TRANSFER_EXPORT_ERROR));
    std::vector<char> buffer(TRANSFER_ERROR_BUFFER_SIZE + 1, '\0');
    const int32_t code = error(handle, buffer.data(), TRANSFER_ERROR_BUFFER_SIZE);
    buffer[TRANSFER_ERROR_BUFFER_SIZE] = '\0';
    text = buffer.data();
    return code;
}

void CheckTransferResult(TTransferLibrary& library, TransferHandle handle, int32_t code) {
    switch (code) {
        case TRANSFER_OK:
            return;
        case TRANSFER_NULL_HANDLE:
            throw EMirrovanError("Null handle", 1);
        case TRANSFER_BAD_HANDLE:
            throw EMirrovanError("Bad transfer handle", 1);
        case TRANSFER_FAILED: {
            std::string text;
            library.Error(handle, text);
            if (text.empty()) text = Format("Transfer library \"{}\" failed without an error text", library.Method());
            throw EMirrovanError(text, 1);
        }
        default:
            throw EMirrovanError(
                Format("Transfer library \"{}\" answered the unknown result {}", library.Method(), code), 1);
    }
}

TTransferSession::TTransferSession(const std::string& method, uint8_t direction, const std::string& params)
    : library_(method) {
    try {
        library_.Open(direction, params, handle_);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so an issued handle
        // has to be closed here.
        if (handle_ != 0) library_.Close(handle_);
        handle_ = 0;
        throw;
    }
}

TTransferSession::~TTransferSession() {
    // Runs before the members are destroyed, so the library is still loaded when its close export
    // is called.
    if (handle_ != 0) library_.Close(handle_);
}

}  // namespace mirro
