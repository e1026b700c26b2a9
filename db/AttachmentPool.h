#pragma once
// TAttachmentPool: keeps the attachments of closed connections for the next
// connection to the same database with the same parameters, while a pool
// exists. A long-running program that opens the same connections again and
// again (the replication service: every run connects its targets) creates
// one and saves an attachment's authentication each time; without a pool
// every Close detaches.
//
// TIBDatabase hands an attachment to the pool in Close when the connection
// was opened by Open, is not lost, and Close has ended its transactions and
// statements (a failure there leaves Close before it detaches); ForceClose
// and DropDatabase always detach. Open takes a parked attachment of the same
// database name and parameters (the whole parameter block) when one still
// answers a database information request; the others it finds are
// detached. The attachment then behaves as a new one to the connection: its
// dialect is read again and its AfterConnect handler runs.
//
// At most perKey attachments are parked for one key; one parked longer than
// idleLimit is detached by the next Park, Take or Trim. The destructor
// detaches every parked attachment; there is one pool at a time (Current).
// Thread-safe.
#include <ibase.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace mirro {

class TAttachmentPool {
public:
    using TClock = std::chrono::steady_clock;

    explicit TAttachmentPool(std::chrono::seconds idleLimit = std::chrono::seconds(60), size_t perKey = 4);
    ~TAttachmentPool();
    TAttachmentPool(const TAttachmentPool&) = delete;
    TAttachmentPool& operator=(const TAttachmentPool&) = delete;

    // The pool of the process; null while there is none.
    static TAttachmentPool* Current();

    // A parked attachment of key that answers (0 when there is none).
    isc_db_handle Take(const std::string& key);
    // Parks an attachment of key; false when the key has enough parked (the
    // caller detaches it then).
    bool Park(const std::string& key, isc_db_handle handle);
    // Detaches the attachments parked longer than the idle limit.
    void Trim();
    size_t Parked() const;

private:
    struct TParked {
        isc_db_handle handle;
        TClock::time_point since;
    };
    void TrimLocked(TClock::time_point now);
    static void Detach(isc_db_handle handle);

    const std::chrono::seconds idleLimit_;
    const size_t perKey_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<TParked>> parked_;  // oldest first
};

}  // namespace mirro
