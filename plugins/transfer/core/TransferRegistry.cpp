#include "plugins/transfer/core/TransferRegistry.h"

#include <new>
#include <utility>

namespace mirro::transfer {

namespace {
// Lives as long as the library is loaded; its destructor runs at unload.
TTransferRegistry LibraryRegistry;
}  // namespace

TTransferRegistry& TTransferRegistry::Instance() { return LibraryRegistry; }

TTransferRegistry::~TTransferRegistry() {
    std::map<TransferHandle, std::unique_ptr<TTransferData>> leftovers;
    {
        std::lock_guard<std::mutex> guard(Lock);
        leftovers.swap(Handles);
    }
    leftovers.clear();
}

TransferHandle TTransferRegistry::Add(std::unique_ptr<TTransferData> data) {
    std::lock_guard<std::mutex> guard(Lock);
    // Ids are handed out in ascending order; after a wrap-around (four
    // billion opens in one load) ids still in use are skipped.
    for (uint64_t tries = 0; tries <= UINT32_MAX; ++tries) {
        const TransferHandle id = ++LastId;
        if (id != 0 && Handles.find(id) == Handles.end()) {
            Handles.emplace(id, std::move(data));
            return id;
        }
    }
    throw std::bad_alloc();
}

TTransferData* TTransferRegistry::Find(TransferHandle handle) const {
    std::lock_guard<std::mutex> guard(Lock);
    const auto found = Handles.find(handle);
    return found == Handles.end() ? nullptr : found->second.get();
}

std::unique_ptr<TTransferData> TTransferRegistry::Remove(TransferHandle handle) {
    std::lock_guard<std::mutex> guard(Lock);
    const auto found = Handles.find(handle);
    if (found == Handles.end()) return nullptr;
    std::unique_ptr<TTransferData> data = std::move(found->second);
    Handles.erase(found);
    return data;
}

}  // namespace mirro::transfer
