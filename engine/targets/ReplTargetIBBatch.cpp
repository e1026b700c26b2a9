// Batched application of a database target: the changes of a batch share the
// target's default transaction, which CommitBatch commits (retaining its
// context, as the unbatched application does after each change). The
// target's SNAPSHOT row is raised once per batch to the highest SEQID the
// batch applied, which leaves it where raising it after each change would.
#include <exception>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/ServerGuards.h"
#include "engine/targets/AppliedRecord.h"
#include "engine/targets/ReplTargetIB.h"

namespace mirro {

namespace {

constexpr const char* kChangeSavepoint = "SAVEPOINT MIRRO$CHANGE";
constexpr const char* kUndoChange = "ROLLBACK TO SAVEPOINT MIRRO$CHANGE";

}  // namespace

bool TReplTargetDatabase_IB::KeepsAppliedRecord() const { return Applied && Applied->Available(); }

void TReplTargetDatabase_IB::SetChangeSavepoint() {
    // A savepoint of the same name replaces the previous one.
    TIBSQL& statement = KeptStatement(kChangeSavepoint);
    statement.ExecQuery();
}

void TReplTargetDatabase_IB::UndoChange(bool savepoint, bool statementDone) {
    if (batchLost_) return;
    if (!Database->DefaultTransaction().InTransaction()) {
        LoseBatch();
        return;
    }
    if (!savepoint) {
        // The failed statement undid itself; a failure after it leaves
        // work that only the whole transaction can undo.
        if (statementDone) LoseBatch();
        return;
    }
    try {
        KeptStatement(kUndoChange).ExecQuery();
    } catch (const std::exception&) {
        LoseBatch();
    }
}

void TReplTargetDatabase_IB::LoseBatch() {
    ClearDeferred();
    batchLost_ = true;
    batchTop_ = 0;
    batchApplied_.clear();
    TIBTransaction& transaction = Database->DefaultTransaction();
    if (transaction.InTransaction()) {
        try {
            Replicator->Rollback(transaction, true, true);
        } catch (const std::exception&) {
        }
    }
}

void TReplTargetDatabase_IB::ClearBatch() {
    ClearDeferred();
    deferredFailure_.reset();
    batchLost_ = false;
    batchTop_ = 0;
    batchApplied_.clear();
}

bool TReplTargetDatabase_IB::CommitBatch() {
    // Deferred changes run first; one that fails is left out of the batch
    // (a caller that wants the outcomes takes them with RunDeferred first).
    while (RunDeferred()) {
    }
    if (batchLost_) {
        ClearBatch();
        return false;
    }
    TIBTransaction& transaction = Database->DefaultTransaction();
    if (!transaction.InTransaction()) {
        ClearBatch();
        return true;
    }
    try {
        if (batchTop_ > 0) UpdateSnapshot(batchTop_);
        if (Applied) {
            // Every change of the batch is entered in APPLIED with it.
            Applied->WriteAll(batchApplied_, PackageId);
            Applied->PruneRetired();
        }
        Replicator->Commit(transaction, true);
    } catch (...) {
        LoseBatch();
        ClearBatch();
        throw;
    }
    if (Applied) {
        for (int32_t seqId : batchApplied_) Applied->Committed(seqId, PackageId);
        Applied->PruneCommitted();
    }
    ClearBatch();
    return true;
}

void TReplTargetDatabase_IB::DiscardBatch() {
    LoseBatch();
    ClearBatch();
}

}  // namespace mirro
