/*
 * Gathers SEQIDs and moves their bits to pending one list at a time, either at once or on a
 * background thread. HandOver settles the previous list before it passes on the next, so at most
 * one is in flight. An error on the thread therefore surfaces in a later Add or in Finish, which
 * must be called to move the last, partly filled list.
 */
#include "engine/retire/PendingMoves.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

TPendingMoves::TPendingMoves(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                             int32_t mask, bool background)
    : replicator_(replicator),
      database_(database),
      prefix_(prefix),
      schemaId_(schemaId),
      mask_(mask),
      background_(background),
      moves_(database, prefix, TLogRetirement::TForm::MovedToPending) {}

// Only waits, as the thread uses moves_ and inFlight_; gathered rows are not handed over here.
TPendingMoves::~TPendingMoves() {
    if (work_.valid()) work_.wait();
}

void TPendingMoves::Add(int32_t seqId) {
    gathered_.push_back(seqId);
    if (gathered_.size() >= TLogRetirement::kMaxRows) HandOver();
}

void TPendingMoves::Finish() {
    HandOver();
    Settle();
}

void TPendingMoves::HandOver() {
    Settle();
    if (gathered_.empty()) return;
    std::vector<int32_t> seqIds;
    seqIds.swap(gathered_);
    if (background_) {
        // The thread reads the list while it works; Settle takes it only
        // after the thread is done.
        inFlight_ = std::move(seqIds);
        // The list is bound to the member, because the local seqIds ends with this call.
        work_ = std::async(std::launch::async, [this, &list = inFlight_] { Move(list); });
        return;
    }
    ListElseRows(
        seqIds.size(), [&] { Move(seqIds); }, [&](size_t i) { OneRow(seqIds[i]); });
}

void TPendingMoves::Move(const std::vector<int32_t>& seqIds) { moves_.Retire(schemaId_, seqIds, mask_); }

void TPendingMoves::Settle() {
    if (!work_.valid()) return;
    // The thread reads the list until it is done.
    ListElseRows(
        inFlight_.size(), [&] { work_.get(); }, [&](size_t i) { OneRow(inFlight_[i]); });
    inFlight_.clear();
}

void TPendingMoves::OneRow(int32_t seqId) {
    try {
        replicator_.CallLogDelete(database_, prefix_, schemaId_, seqId, mask_, 1, std::string(), nullptr, &procs_);
    } catch (const std::exception& e) {
        replicator_.LogDB(3, Format("Offline replication error: \"{}\", SeqId: {}", e.what(), seqId));
        // Rethrown to stop the loop at the first failing row.
        throw;
    }
}

}  // namespace mirro
