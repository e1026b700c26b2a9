/*
 * Applies source changes to one target inside its open transaction and gives an outcome for each.
 * Apply either runs a change's work at once or, through the hold sink, parks its statement in
 * blocks_ and the change in queue_. SendHeld later runs the blocks and answers the queue in order,
 * and Commit writes the batch's records and ends it. appliedSeqIds_ and top_ already count held
 * changes, so one that fails late has to be taken out again by Forget. lost_ stays set from
 * LoseBatch until ClearBatch.
 */
#include "engine/apply/TargetApply.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "base/Format.h"
#include "base/Streams.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Clocks.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/statements/StatementBlocks.h"
#include "engine/targets/AppliedRecord.h"
#include "engine/targets/ChangeWork.h"
#include "engine/targets/ReplTarget.h"
#include "engine/targets/TargetErrors.h"

namespace mirro {

namespace {

// Both texts name the same savepoint, so the undo goes back to the one SetSavepoint set last.
constexpr const char* kChangeSavepoint = "SAVEPOINT MIRRO$CHANGE";
constexpr const char* kUndoChange = "ROLLBACK TO SAVEPOINT MIRRO$CHANGE";

// The absolute value keeps a duration positive when the ticks step back: start 1000 and now 990
// give 10.
int64_t Since(int64_t start) { return std::llabs(GetTickMs() - start); }

// Whether the error of a change says the target's connection is gone.
bool LostConnection(const std::exception_ptr& error, TIBDatabase* connection) {
    // An exception_ptr can only be examined by throwing it again. What is not a std::exception
    // counts as no lost connection.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return IsConnectionLost(e, connection);
    } catch (...) {
        return false;
    }
}

}  // namespace

// Runs inside ApplyLogRecord, while current_ points at Apply's pending change. The Held flag is
// how Apply learns afterwards that the statement was parked and has not run yet.
void TTargetApply::THoldSink::Execute(TIBSQL& statement) {
    if (!owner_.blocks_) owner_.blocks_ = std::make_unique<TStatementBlocks>(*owner_.connection_);
    owner_.blocks_->Add(statement);
    owner_.current_->Held = true;
}

// connection_ and applied_ are read from target_, which works because target_ is declared, and so
// initialised, before them.
TTargetApply::TTargetApply(TMirrovan& replicator, std::unique_ptr<TReplTargetDatabase> target, uint16_t options,
                           bool holdStatements)
    : replicator_(replicator),
      target_(std::move(target)),
      connection_(target_->TargetConnection()),
      applied_(target_->AppliedRecord()),
      options_(options),
      holdStatements_(holdStatements),
      runNow_(replicator),
      holdSink_(*this) {}

// The blocks and kept statements work on the target's connection, so they are released while
// target_ still exists.
TTargetApply::~TTargetApply() {
    blocks_.reset();
    savepoint_.reset();
    undo_.reset();
}

bool TTargetApply::KeepsAppliedRecord() const { return applied_ != nullptr && applied_->Available(); }

bool TTargetApply::Holds(int32_t seqId) { return applied_ != nullptr && applied_->Holds(seqId); }

void TTargetApply::Retired(int32_t seqId) {
    if (applied_ != nullptr) applied_->Retired(seqId);
}

void TTargetApply::FinishOnlineRun(bool complete) {
    if (applied_ != nullptr) applied_->PruneOnline(complete);
}

// held_ counts the statements of all blocks together, so at kMaxBlockRows even a change that could
// be held has to wait for SendHeld.
bool TTargetApply::SendsHeldFirst(const TReplLogRecord& rec) const {
    if (held_ == 0) return false;
    return !MayHoldStatement(ChangeWorkOf(rec, options_), options_) || held_ >= TStatementBlocks::kMaxBlockRows;
}

std::optional<TChangeOutcome> TTargetApply::Apply(TReplLogRecord& rec, const TChangeTicket& change, int32_t& count) {
    const int64_t start = change.Start;
    // Thrown before the try block, so this misuse reaches the caller as an exception instead of
    // becoming an outcome of the change.
    if (SendsHeldFirst(rec)) throw std::logic_error("a change was handed before the held statements were sent");
    const TChangeWork work = ChangeWorkOf(rec, options_);
    const bool hold = holdStatements_ && KeepsAppliedRecord() && MayHoldStatement(work, options_);
    // One statement is undone by the server when it fails; anything more
    // runs under a savepoint.
    const bool savepoint = work != TChangeWork::PlainTable;
    TMemoryStream conflict;
    TWaiting pending;
    pending.Change = change;
    try {
        // Starting the transaction and setting the savepoint are inside the try, so their failures
        // are classified like those of the change itself.
        BeginWork();
        if (savepoint) SetSavepoint();
        // pending is a local, so both ways out of the call reset current_, or the sink would keep
        // a dangling pointer.
        current_ = &pending;
        target_->ApplyLogRecord(rec, options_, conflict, count,
                                hold ? static_cast<TStatementSink&>(holdSink_) : runNow_);
        current_ = nullptr;
    } catch (...) {
        current_ = nullptr;
        std::exception_ptr error = std::current_exception();
        bool sourceError = false;
        // Throws the error again only to sort it. Anything but ESourceReadFailed ends in the empty
        // handler and leaves error as it was.
        try {
            std::rethrow_exception(error);
        } catch (const ESourceReadFailed& e) {
            // A read of the source failed: its own error, no fault of the
            // target. A value the source cannot give in the connection's
            // character set never will: the change cannot be carried.
            error = e.Source;
            sourceError = true;
            try {
                std::rethrow_exception(e.Source);
            } catch (const std::exception& source) {
                if (IsValueConversionError(source)) error = std::make_exception_ptr(SourceValueError(source, rec));
            } catch (...) {
            }
        } catch (...) {
        }
        TChangeOutcome outcome =
            TChangeOutcome::Classify(change, error, replicator_.Now(), conflict.DataString(), Since(start));
        outcome.Letter = rec.ReplType;
        // A source read error skips the connection test, as it says nothing about the target: only
        // this change is undone and the batch stays usable.
        if (outcome.Kind == TChangeOutcome::TKind::Kept) {
            if (!sourceError && LostConnection(error, connection_))
                LoseBatch();
            else
                UndoChange(savepoint);
            return outcome;
        }
        // The undo comes before the report, so that the report starts without the change's partial
        // work. It may also set lost_, which ReportToTarget tests first.
        UndoChange(savepoint);
        if (ReportsToTarget(options_)) outcome = ReportToTarget(rec, std::move(outcome), conflict);
        return outcome;
    }
    // A Relog change enters neither SNAPSHOT nor APPLIED. The maximum keeps top_ from falling when
    // numbers come out of order: 12 followed by 9 leaves 12.
    if (work != TChangeWork::Relog) {
        top_ = std::max(top_, rec.SeqId);
        if (applied_ != nullptr) appliedSeqIds_.push_back(rec.SeqId);
    }
    // The record is not kept, so the letter, table and key text that SendHeld needs for an outcome
    // or error are copied now.
    if (pending.Held) {
        pending.Letter = rec.ReplType;
        pending.Table = rec.FieldDefs.TargetTName;
        pending.KeyText = RecordKeyText(rec);
        pending.Msec = Since(start);
        queue_.push_back(std::move(pending));
        ++held_;
        return std::nullopt;
    }
    TChangeOutcome outcome = TChangeOutcome::AppliedAs(change, rec.ReplType, Since(start));
    outcome.Conflict = conflict.DataString();
    // Reached with a filled queue when, for example, change 7 is held and change 8 produced no
    // statement to hold. Change 8 then queues its finished outcome, so that 7 is answered first;
    // held_ does not grow.
    if (queue_.empty()) return outcome;
    // After the outcomes of the changes held before it.
    pending.Known = std::move(outcome);
    queue_.push_back(std::move(pending));
    return std::nullopt;
}

TChangeOutcome TTargetApply::ReportToTarget(TReplLogRecord& rec, TChangeOutcome failed, TStream& conflict) {
    try {
        // Goes to the handler below, so a lost batch ends like a failed queueing: logged and
        // marked ToManualLog. UndoChange then returns at once.
        if (lost_) throw EMirrovanError("the target's transaction was rolled back", 2);
        SetSavepoint();
        target_->QueueFailedChange(rec, failed.Message, conflict);
    } catch (const std::exception& e) {
        replicator_.LogDB(3, Format("Cannot queue record (#{}) into the manual log of target \"{}\": {}", rec.SeqId,
                                    rec.FieldDefs.TargetTName, e.what()));
        UndoChange(true);
        // Neither applied nor queued in the target: the source keeps it.
        failed.ToManualLog = true;
    }
    return failed;
}

// Each round runs blocks as far as they go, answers the changes that ran, then runs the one that
// stopped them by itself. The queue is fully answered on return.
std::vector<TChangeOutcome> TTargetApply::SendHeld() {
    std::vector<TChangeOutcome> outcomes;
    size_t i = 0;      // the next change of the queue to answer
    size_t entry = 0;  // its entry among the held statements, when it has one
    while (i < queue_.size()) {
        // Can only be true on entry, since a loss further down withdraws the rest of the queue and
        // ends the loop. The caller learns of the loss from Commit.
        if (lost_) {
            // The batch is lost: the statements it held are lost with it,
            // like the changes applied before them.
            for (; i < queue_.size(); ++i)
                outcomes.push_back(queue_[i].Known
                                       ? *queue_[i].Known
                                       : TChangeOutcome::AppliedAs(queue_[i].Change, queue_[i].Letter, queue_[i].Msec));
            break;
        }
        // The entries before next ran.
        const size_t next = blocks_ ? blocks_->RunBlocks() : 0;
        // Known outcomes take a queue place but no entry. With A held, B known, C held and next =
        // 1, A and B are answered and the loop stops at C, whose entry is 1.
        for (; i < queue_.size() && (!queue_[i].Held || entry < next); ++i) {
            TWaiting& w = queue_[i];
            if (!w.Held) {
                outcomes.push_back(*w.Known);
                continue;
            }
            outcomes.push_back(TChangeOutcome::AppliedAs(w.Change, w.Letter, w.Msec));
            ++entry;
        }
        if (i >= queue_.size()) break;
        // The change of entry next runs by itself.
        TWaiting& w = queue_[i];
        std::exception_ptr error;
        // Other block errors are dropped here, because running the changes singly shows which of
        // them fails and why.
        if (const std::exception_ptr blockError = blocks_->TakeBlockError()) {
            // A block that lost the connection: its first change meets that,
            // as it would have met it by itself.
            try {
                std::rethrow_exception(blockError);
            } catch (const std::exception& e) {
                if (IsConnectionLost(e, connection_)) error = blockError;
            }
        }
        if (!error) {
            // Passed is called before the statement runs, so the entry is passed whether it
            // succeeds or fails.
            TIBSQL& statement = blocks_->Restore(next);
            blocks_->Passed(next);
            try {
                // The inner handler raises within the outer try, so error receives the target
                // error with the change's number, table and key, not the plain EIBError.
                try {
                    replicator_.SQLExecQuery(statement);
                    statement.Close();
                } catch (const EIBError& e) {
                    RaiseTargetError(e, w.Change.SeqId, w.Table, w.KeyText, false, connection_);
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
        // Both positions move on before the result is looked at, so the withdrawing loop below
        // starts after the failed change.
        ++i;
        ++entry;
        if (!error) {
            outcomes.push_back(TChangeOutcome::AppliedAs(w.Change, w.Letter, w.Msec));
            continue;
        }
        TChangeOutcome outcome = TChangeOutcome::Classify(w.Change, error, replicator_.Now(), std::string(), w.Msec);
        outcome.Letter = w.Letter;
        if (outcome.Kind == TChangeOutcome::TKind::Failed) {
            // The statement undid itself; the changes after it go on.
            Forget(w.Change.SeqId, false);
            outcomes.push_back(std::move(outcome));
            continue;
        }
        // The target stops at this change: the changes after it are never
        // applied.
        if (LostConnection(error, connection_))
            LoseBatch();
        else
            Forget(w.Change.SeqId, true);
        outcomes.push_back(std::move(outcome));
        for (; i < queue_.size(); ++i) outcomes.push_back(TChangeOutcome::WithdrawnOf(queue_[i].Change));
    }
    // Clearing the queue and the blocks together keeps them in step: the next SendHeld counts both
    // from 0.
    queue_.clear();
    held_ = 0;
    if (blocks_) blocks_->Clear();
    return outcomes;
}

// LoseBatch does the rollback and ClearBatch then drops the lost mark, so the next Apply starts a
// new batch. Queued changes with a known outcome are withdrawn too.
std::vector<TChangeOutcome> TTargetApply::Discard() {
    std::vector<TChangeOutcome> outcomes;
    for (const TWaiting& w : queue_) outcomes.push_back(TChangeOutcome::WithdrawnOf(w.Change));
    queue_.clear();
    held_ = 0;
    LoseBatch();
    ClearBatch();
    return outcomes;
}

bool TTargetApply::Commit() {
    // Must come first even though the outcomes are dropped: it runs the held statements and lets
    // Forget remove failed ones before WriteAll enters the list.
    SendHeld();
    if (lost_) {
        ClearBatch();
        return false;
    }
    if (connection_ == nullptr || !connection_->DefaultTransaction().InTransaction()) {
        ClearBatch();
        return true;
    }
    try {
        if (top_ > 0) target_->RaiseSnapshot(top_);
        if (applied_ != nullptr) {
            // Every change of the batch is entered in APPLIED with it.
            applied_->WriteAll(appliedSeqIds_, packageId_);
            applied_->PruneRetired();
        }
        replicator_.Commit(connection_->DefaultTransaction(), true);
    } catch (...) {
        // The caller learns of this loss from the exception, so the lost mark is cleared and does
        // not make the next Commit answer false.
        LoseBatch();
        ClearBatch();
        throw;
    }
    if (applied_ != nullptr) {
        // Reported only after the commit succeeded, so a commit that raised announces none of its
        // changes as committed.
        for (int32_t seqId : appliedSeqIds_) applied_->Committed(seqId, packageId_);
        applied_->PruneCommitted();
    }
    ClearBatch();
    return true;
}

void TTargetApply::BeginWork() {
    if (connection_ == nullptr) return;
    TIBTransaction& transaction = connection_->DefaultTransaction();
    if (!transaction.InTransaction()) replicator_.StartTransaction(transaction);
}

// Creates the statement on first use and keeps it in the caller's pointer; later calls prepare it
// again only if it is no longer prepared.
TIBSQL& TTargetApply::KeptStatement(std::unique_ptr<TIBSQL>& statement, const char* text) {
    if (!statement) {
        statement = std::make_unique<TIBSQL>(connection_, &connection_->DefaultTransaction());
        statement->SetSQL(text);
    }
    if (!statement->Prepared()) statement->Prepare();
    return *statement;
}

void TTargetApply::SetSavepoint() {
    if (connection_ == nullptr) return;
    // A savepoint of the same name replaces the previous one.
    KeptStatement(savepoint_, kChangeSavepoint).ExecQuery();
}

void TTargetApply::UndoChange(bool savepoint) {
    if (lost_ || connection_ == nullptr) return;
    // Without the transaction the earlier changes of the batch are gone as well, so this is tested
    // even for a one-statement change.
    if (!connection_->DefaultTransaction().InTransaction()) {
        LoseBatch();
        return;
    }
    // A failed one-statement change undid itself.
    if (!savepoint) return;
    try {
        KeptStatement(undo_, kUndoChange).ExecQuery();
    } catch (const std::exception&) {
        // The change's partial work can no longer be separated from the rest, so the whole batch
        // goes.
        LoseBatch();
    }
}

// The state is reset before the rollback, so it holds even if the rollback fails. queue_ is left
// alone because its changes still need an answer.
void TTargetApply::LoseBatch() {
    if (blocks_) blocks_->Clear();
    lost_ = true;
    top_ = 0;
    appliedSeqIds_.clear();
    if (connection_ == nullptr) return;
    TIBTransaction& transaction = connection_->DefaultTransaction();
    if (transaction.InTransaction()) {
        try {
            replicator_.Rollback(transaction, true, true);
        } catch (const std::exception&) {
        }
    }
}

void TTargetApply::ClearBatch() {
    lost_ = false;
    top_ = 0;
    appliedSeqIds_.clear();
}

// With 5, 7, 8, 9 applied, forgetting 7 leaves 5, 8, 9 and top_ 9; with following it leaves 5 and
// top_ 5. Relies on the list being in the order of applying.
void TTargetApply::Forget(int32_t seqId, bool following) {
    auto found = std::find(appliedSeqIds_.begin(), appliedSeqIds_.end(), seqId);
    if (found != appliedSeqIds_.end()) appliedSeqIds_.erase(found, following ? appliedSeqIds_.end() : found + 1);
    top_ = appliedSeqIds_.empty() ? 0 : *std::max_element(appliedSeqIds_.begin(), appliedSeqIds_.end());
}

}  // namespace mirro
