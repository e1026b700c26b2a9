// Deferred statements of a database target: the one statement of a plain
// table change is held back (TStatementBlocks) and sent with the next ones
// as a block; a held statement that fails there runs again by itself, so
// that its change meets the error it would have met when applied at once.
#include <algorithm>
#include <exception>

#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/targets/ReplTargetIB.h"
#include "engine/statements/StatementBlocks.h"

namespace mirro {

bool TReplTargetDatabase_IB::Defers(const TReplLogRecord& rec, uint16_t options, bool relog) const {
    return DeferStatements && Batched && KeepsAppliedRecord() && !relog && rec.FieldDefs.TargetType != 'P' &&
           (options & kReplExtendedConflicts) == 0 &&
           ((options & kReplReportToTarget) == 0 || (options & kReplOnlineTarget) != 0);
}

std::optional<TDeferredFailure> TReplTargetDatabase_IB::RunDeferred() {
    if (deferredFailure_) {
        std::optional<TDeferredFailure> failure = std::move(deferredFailure_);
        deferredFailure_.reset();
        return failure;
    }
    return RunDeferredStatements();
}

std::optional<TDeferredFailure> TReplTargetDatabase_IB::RunDeferredStatements() {
    while (!deferred_.empty()) {
        const size_t next = blocks_->RunBlocks();
        if (next >= deferred_.size()) {
            ClearDeferred();
            break;
        }
        if (const std::exception_ptr blockError = blocks_->TakeBlockError()) {
            // A block that lost the connection: its first change meets that,
            // as it would have met it by itself.
            try {
                std::rethrow_exception(blockError);
            } catch (const std::exception& e) {
                if (IsConnectionLost(e, Database.get())) {
                    const int32_t seqId = deferred_[next].SeqId;
                    LoseBatch();
                    return TDeferredFailure{seqId, std::current_exception()};
                }
            }
        }
        TIBSQL& statement = blocks_->Restore(next);
        const TDeferredChange change = deferred_[next];
        blocks_->Passed(next);
        try {
            try {
                Replicator->SQLExecQuery(statement);
                statement.Close();
                continue;
            } catch (const EIBError& e) {
                RaiseTargetError(e, change.SeqId, change.Table, change.KeyText, false, Database.get());
            }
        } catch (const EMirrovanError&) {
            // The statement undid itself; the changes after it go on.
            ForgetApplied(change.SeqId, false);
            return TDeferredFailure{change.SeqId, std::current_exception()};
        } catch (const std::exception& e) {
            if (IsConnectionLost(e, Database.get()))
                LoseBatch();
            else
                ForgetApplied(change.SeqId, true);
            ClearDeferred();
            return TDeferredFailure{change.SeqId, std::current_exception()};
        }
    }
    return std::nullopt;
}

void TReplTargetDatabase_IB::ForgetApplied(int32_t seqId, bool following) {
    auto found = std::find(batchApplied_.begin(), batchApplied_.end(), seqId);
    if (found != batchApplied_.end()) batchApplied_.erase(found, following ? batchApplied_.end() : found + 1);
    batchTop_ = batchApplied_.empty() ? 0 : *std::max_element(batchApplied_.begin(), batchApplied_.end());
}

void TReplTargetDatabase_IB::ClearDeferred() {
    deferred_.clear();
    if (blocks_) blocks_->Clear();
}

}  // namespace mirro
