#pragma once
// The replicator's side of the transfer plug-in interface
// (plugins/transfer/TransferPlugin.h).
//
// TTransferLibrary loads "shuttle_" + method + ".so" by its bare name (see
// DynamicLibrary.h; the method must be a plain name) and calls its exports,
// each looked up by name when it is called. Every call but TransferClose and
// TransferError is checked with CheckTransferResult, so a call either
// succeeds or raises EMirrovanError code 1. A missing export fails the call
// that needs it the same way.
//
// TTransferSession is one plug-in session: the library loaded, TransferOpen
// called; its end calls TransferClose (when a handle was issued, also after a
// failed open) and then unloads the library.
//
// TTransferStreamAdapter lends a TStream to a plug-in for one call through the
// C stream callbacks; stream errors never cross the boundary as exceptions.
#include <cstdint>
#include <string>

#include "engine/offline/DynamicLibrary.h"
#include "plugins/transfer/TransferPlugin.h"

namespace mirro {

class TStream;

class TTransferStreamAdapter {
public:
    explicit TTransferStreamAdapter(TStream& stream);
    TransferStream* Get() { return &callbacks_; }

private:
    TransferStream callbacks_{};
};

class TTransferLibrary {
public:
    // EMirrovanError code 1 "Cannot load transfer library "<method>"" when the
    // method is no plain name or the loader cannot load the library.
    explicit TTransferLibrary(const std::string& method);

    const std::string& Method() const { return method_; }

    // TransferOpen; handle receives the issued handle also when the open
    // fails (the caller closes it).
    void Open(uint8_t direction, const std::string& params, TransferHandle& handle);
    void SendPackage(TransferHandle handle, const std::string& name, TStream& stream);
    int32_t ReceivePackageNames(TransferHandle handle, const std::string& mask);
    std::string GetReceivedPackageName(TransferHandle handle, int32_t index);
    void ReceivePackage(TransferHandle handle, const std::string& name, TStream& stream);
    void DeletePackage(TransferHandle handle, const std::string& name);
    // TransferClose; its result is not examined and nothing is raised.
    void Close(TransferHandle handle) noexcept;
    // TransferError: the export's result; text gets the buffer's text.
    int32_t Error(TransferHandle handle, std::string& text);

private:
    void* Export(const char* name);

    std::string method_;
    TDynamicLibrary library_;
};

// Turns a plug-in result into an error: 0 passes; 1 "Null handle"; 2 "Bad
// transfer handle"; 3 the text of TransferError, or "Transfer library
// "<method>" failed without an error text" when it gives none; any other
// value "Transfer library "<method>" answered the unknown result <code>".
// All as EMirrovanError code 1.
void CheckTransferResult(TTransferLibrary& library, TransferHandle handle, int32_t code);

class TTransferSession {
public:
    // Loads the library and opens a session (errors raised as above; a
    // session whose open failed is closed before the error leaves).
    TTransferSession(const std::string& method, uint8_t direction, const std::string& params);
    ~TTransferSession();
    TTransferSession(const TTransferSession&) = delete;
    TTransferSession& operator=(const TTransferSession&) = delete;

    TTransferLibrary& Library() { return library_; }
    TransferHandle Handle() const { return handle_; }

private:
    TTransferLibrary library_;
    TransferHandle handle_ = 0;
};

}  // namespace mirro
