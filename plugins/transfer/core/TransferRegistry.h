#pragma once
// The registry of live sessions of this library: it owns every session from
// TransferOpen until TransferClose, hands out the 32-bit ids that cross the
// interface, and frees what is left when the library is unloaded. Every
// change and lookup is serialized, so sessions of one library may be opened,
// used and closed on several threads at once (one thread per session).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "plugins/transfer/TransferPlugin.h"
#include "plugins/transfer/core/TransferData.h"

namespace mirro::transfer {

class TTransferRegistry {
public:
    TTransferRegistry() = default;
    // Frees every session still registered (library unload).
    ~TTransferRegistry();
    TTransferRegistry(const TTransferRegistry&) = delete;
    TTransferRegistry& operator=(const TTransferRegistry&) = delete;

    // The registry of this library.
    static TTransferRegistry& Instance();

    // Takes ownership and returns a new id: never 0; ids ascend and come
    // round again only after 2^32 opens, skipping those still registered.
    TransferHandle Add(std::unique_ptr<TTransferData> data);
    // The session of Handle, or nullptr when it is not registered. The
    // session stays valid until its own thread removes it.
    TTransferData* Find(TransferHandle handle) const;
    // Unregisters Handle and hands the session back (nullptr when unknown);
    // the caller destroys it outside the registry's lock.
    std::unique_ptr<TTransferData> Remove(TransferHandle handle);

private:
    mutable std::mutex Lock;
    std::map<TransferHandle, std::unique_ptr<TTransferData>> Handles;
    TransferHandle LastId = 0;
};

}  // namespace mirro::transfer
