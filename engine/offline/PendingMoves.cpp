/*
 * Gathers log sequence ids and serves them in batches, either directly or on a background thread,
 * with at most one batch in flight. Add hands a full list over, and Finish must be called to serve
 * the remainder and to learn of a background failure. A batch that throws is repeated id by id.
 */
#include "engine/offline/PendingMoves.h"

#include "base/Format.h"
#include "engine/Mirrovan.h"

namespace mirro {

TPendingMoves::TPendingMoves(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix,
                             int32_t schemaId, int32_t mask, bool background)
    : replicator_(replicator),
      database_(database),
      prefix_(prefix),
      schemaId_(schemaId),
      mask_(mask),
      background_(background),
      batch_(database, prefix, 1) {}

TPendingMoves::~TPendingMoves() {
    // The thread uses members of this object, so it must end first. wait, unlike get, does not
    // rethrow its error, and ids still gathered are not served here.
    if (work_.valid()) work_.wait();
}

void TPendingMoves::Add(int32_t seqId) {
    gathered_.push_back(seqId);
    if (gathered_.size() >= TLogDeleteBatch::kMaxRows) HandOver();
}

void TPendingMoves::Finish() {
    HandOver();
    Settle();
}

void TPendingMoves::HandOver() {
    // The previous batch must be done before batch_ and inFlight_ are used again.
    Settle();
    if (gathered_.empty()) return;
    std::vector<int32_t> seqIds;
    seqIds.swap(gathered_);
    if (background_) {
        // The thread reads the list while it works; Settle takes it only
        // after the thread is done.
        inFlight_ = std::move(seqIds);
        work_ = std::async(std::launch::async, [this, &list = inFlight_] { batch_.Serve(schemaId_, list, mask_); });
        return;
    }
    try {
        batch_.Serve(schemaId_, seqIds, mask_);
    } catch (const std::exception&) {
        OneByOne(seqIds);
    }
}

void TPendingMoves::Settle() {
    if (!work_.valid()) return;
    try {
        // get rethrows the thread's exception and leaves work_ invalid, so another Settle returns
        // at once.
        work_.get();
        inFlight_.clear();
        return;
    } catch (const std::exception&) {
    }
    std::vector<int32_t> seqIds;
    seqIds.swap(inFlight_);
    OneByOne(seqIds);
}

void TPendingMoves::OneByOne(const std::vector<int32_t>& seqIds) {
    for (int32_t seqId : seqIds) {
        try {
            replicator_.CallLogDelete(database_, prefix_, schemaId_, seqId, mask_, 1, std::string(), nullptr,
                                      &procs_);
        } catch (const std::exception& e) {
            replicator_.LogDB(3, Format("Offline replication error: \"{}\", SeqId: {}", e.what(), seqId));
            // The first id that fails ends the loop; the ids after it are not tried.
            throw;
        }
    }
}

}  // namespace mirro
