/*
 * Parks database handles under a string key and hands them out again newest first. Take and Park
 * both drop expired handles before they look at the list of their key, and every access to parked_
 * is made under mutex_. The object enters itself in a process-wide pointer when it is built and
 * leaves it when it is destroyed. The pool owns a handle from a successful Park until Take returns
 * it or Detach closes it.
 */
#include "db/AttachmentPool.h"

#include <atomic>
#include <vector>

#include "db/IBError.h"

namespace mirro {

namespace {

std::atomic<TAttachmentPool*> current{nullptr};

// The attachment answers a database information request.
bool Answers(isc_db_handle handle) {
    TStatusVector status;
    const char items[] = {isc_info_ods_version, isc_info_end};
    char buffer[32];
    isc_database_info(status.get(), &handle, sizeof items, items, sizeof buffer, buffer);
    return !status.Failed();
}

}  // namespace

TAttachmentPool::TAttachmentPool(std::chrono::seconds idleLimit, size_t perKey)
    : idleLimit_(idleLimit), perKey_(perKey) {
    TAttachmentPool* none = nullptr;
    // Swaps the pointer only if it is still null, so when a second pool throws here the first one
    // stays registered.
    if (!current.compare_exchange_strong(none, this)) throw EIBClientError("There is an attachment pool already");
}

TAttachmentPool::~TAttachmentPool() {
    current = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, list] : parked_)
        for (const TParked& p : list) Detach(p.handle);
    parked_.clear();
}

TAttachmentPool* TAttachmentPool::Current() { return current.load(); }

void TAttachmentPool::Detach(isc_db_handle handle) {
    TStatusVector status;
    isc_detach_database(status.get(), &handle);
    if (status.Failed()) {
        // A connection the server has shut down: only the client side is left.
        TStatusVector ignored;
        // The abort gives up the connection on the client's side, which lets the second detach
        // release the handle; the results of both calls are ignored.
        fb_cancel_operation(ignored.get(), &handle, fb_cancel_abort);
        isc_detach_database(ignored.get(), &handle);
    }
}

isc_db_handle TAttachmentPool::Take(const std::string& key) {
    std::vector<isc_db_handle> dead;
    isc_db_handle taken = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        TrimLocked(TClock::now());
        auto found = parked_.find(key);
        while (found != parked_.end() && !found->second.empty() && taken == 0) {
            const isc_db_handle handle = found->second.back().handle;  // the most recent
            found->second.pop_back();
            if (Answers(handle))
                taken = handle;
            else
                dead.push_back(handle);
        }
    }
    // Detached after the lock is released, so that closing broken connections does not hold up
    // other threads.
    for (isc_db_handle handle : dead) Detach(handle);
    return taken;
}

bool TAttachmentPool::Park(const std::string& key, isc_db_handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const TClock::time_point now = TClock::now();
    TrimLocked(now);
    std::deque<TParked>& list = parked_[key];
    // With perKey_ 4 the fifth handle is refused and stays with the caller.
    if (list.size() >= perKey_) return false;
    list.push_back({handle, now});
    return true;
}

void TAttachmentPool::Trim() {
    std::lock_guard<std::mutex> lock(mutex_);
    TrimLocked(TClock::now());
}

void TAttachmentPool::TrimLocked(TClock::time_point now) {
    for (auto it = parked_.begin(); it != parked_.end();) {
        std::deque<TParked>& list = it->second;
        // Park appends at the back and Take removes from the back, so the front is the oldest and
        // the loop can stop at the first one still within the limit.
        while (!list.empty() && now - list.front().since > idleLimit_) {
            Detach(list.front().handle);
            list.pop_front();
        }
        it = list.empty() ? parked_.erase(it) : std::next(it);
    }
}

size_t TAttachmentPool::Parked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [key, list] : parked_) n += list.size();
    return n;
}

}  // namespace mirro
