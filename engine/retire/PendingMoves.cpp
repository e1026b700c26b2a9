#include "engine/retire/PendingMoves.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// For each row S of the list, LOG_DELETE(SCHEMAID, S, DBMASK, 1)'s change:
// the row's bits of DBMASK move to DBMASK_PENDING when it has any of them
// (the right-hand sides read the row as it was); a row with neither mask
// set is deleted; any other row (or none) stays as it is.
std::string MoveText(TIBDatabase& database, const std::string& prefix) {
    const std::string log = TMirrovan::QuoteName(database.SQLDialect(), prefix + "LOG");
    return TSeqIdListBlock::StepText(
        ", SCHEMAID INTEGER = ?, DBMASK INTEGER = ?",
        Format("UPDATE {0} SET DBMASK_PENDING=BIN_OR(DBMASK_PENDING,BIN_AND(DBMASK,:DBMASK)),"
               "DBMASK=BIN_AND(DBMASK,BIN_NOT(:DBMASK)) WHERE SCHEMAID=:SCHEMAID AND SEQID=:S AND "
               "BIN_AND(DBMASK,:DBMASK)<>0;\n"
               "    IF (ROW_COUNT = 0) THEN\n"
               "      DELETE FROM {0} WHERE SCHEMAID=:SCHEMAID AND SEQID=:S AND DBMASK=0 AND DBMASK_PENDING=0",
               log));
}

}  // namespace

TPendingMoves::TPendingMoves(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix,
                             int32_t schemaId, int32_t mask, bool background)
    : replicator_(replicator),
      database_(database),
      prefix_(prefix),
      schemaId_(schemaId),
      mask_(mask),
      background_(background),
      block_(database, MoveText(database, prefix)) {}

TPendingMoves::~TPendingMoves() {
    if (work_.valid()) work_.wait();
}

void TPendingMoves::Add(int32_t seqId) {
    gathered_.push_back(seqId);
    if (gathered_.size() >= TSeqIdListBlock::kMaxRows) HandOver();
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
        work_ = std::async(std::launch::async, [this, &list = inFlight_] { Move(list); });
        return;
    }
    try {
        Move(seqIds);
    } catch (const std::exception&) {
        OneByOne(seqIds);
    }
}

void TPendingMoves::Move(const std::vector<int32_t>& seqIds) { block_.Run(seqIds, {schemaId_, mask_}, 0); }

void TPendingMoves::Settle() {
    if (!work_.valid()) return;
    try {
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
            throw;
        }
    }
}

}  // namespace mirro
