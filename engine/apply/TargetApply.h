#pragma once
// TTargetApply: one target's side of a run (the online run keeps one per
// target, the package apply one for its target). The run hands it changes
// one by one; it does each change's work at the target (the target's
// ApplyLogRecord) within the target's open batch and answers what became of
// the change (TChangeOutcome, ChangeOutcome.h). It guarantees:
//
// Batch. The changes handed since the last Commit share the target's open
// transaction. A change that fails undoes only its own work: the server
// undoes a plain table change's one statement by itself, any other change
// runs under a savepoint it is rolled back to. Commit raises the target's
// SNAPSHOT row to the highest SEQID the batch applied and enters every
// change the batch applied in the target's APPLIED table (AppliedRecord.h),
// in the same transaction, then commits it (retaining its context). A batch
// whose transaction had to go (a lost connection, an undo that failed) is
// lost: none of its changes is held by the target, and Commit answers false.
// A target without a transaction (a script) applies each change as it comes.
//
// Held statements. While holdStatements is set, for a target that records
// the changes it holds (a batch may be committed later than the changes are
// handed), the one statement of a change that may be held (MayHoldStatement,
// ChangeWork.h) goes to the held statements instead of running at once
// (TStatementSink): Apply answers no outcome then, and the change's outcome
// comes when the held statements are sent (SendHeld), in the order of the
// changes. Consecutive statements of the same text go as one block
// (TStatementBlocks); when a block fails, the server has undone all of it,
// and its changes run again one by one, so that each change meets its own
// error as it would have when applied at once. After a change that is Kept,
// the changes held after it are Withdrawn.
//
// Order. Held statements run before any other work of the target: a change
// that cannot join them (SendsHeldFirst) is handed only after the run has
// sent them (SendHeld), so that the outcomes of its earlier changes come
// first. An outcome is answered by Apply at once only when no earlier change
// waits for its outcome, or when it is a failure (Failed, Kept), which the
// run takes after it has sent what every target holds (its error line comes
// after those of the earlier changes).
//
// Report to target (options bit 2 without bit 4): a change that failed with
// a replication error is queued into the target's log and moved to its
// manual log with the error text and the conflict record, under a savepoint;
// when that fails too, the failure is logged on DBLog channel 3 and the
// change's outcome says it cannot be carried (ToManualLog).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/apply/ChangeOutcome.h"
#include "engine/statements/StatementSink.h"

namespace mirro {

class TAppliedRecord;
class TIBDatabase;
class TIBSQL;
class TMirrovan;
class TReplLogRecord;
class TReplTargetDatabase;
class TStatementBlocks;
class TStream;

class TTargetApply {
public:
    // options: the run's ReplOptions; holdStatements: plain statements may be
    // held (see above).
    TTargetApply(TMirrovan& replicator, std::unique_ptr<TReplTargetDatabase> target, uint16_t options,
                 bool holdStatements);
    ~TTargetApply();
    TTargetApply(const TTargetApply&) = delete;
    TTargetApply& operator=(const TTargetApply&) = delete;

    TReplTargetDatabase& Target() { return *target_; }
    // The target's own connection (probed when an error may mean a lost
    // connection); null for a target without one.
    TIBDatabase* Connection() const { return connection_; }

    // ---- what the target holds (AppliedRecord.h); a target that keeps no
    // record holds nothing
    // The target records every change it holds, so a batch may be committed
    // and retired at the source later: a run that ends in between leaves the
    // changes to the next run, which only retires them. A target without the
    // record must have each change committed and retired as it comes.
    bool KeepsAppliedRecord() const;
    // The target holds the change (an earlier run applied it): it must not
    // be applied again, only retired at the source.
    bool Holds(int32_t seqId);
    // The source cleared the target's bit of the change.
    void Retired(int32_t seqId);
    // End of an online run; complete: every row of the run's log snapshot
    // that carries the target's bit was handed to it.
    void FinishOnlineRun(bool complete);
    // Changes applied from now on came in this package (0: online).
    void SetPackage(int32_t transferId) { packageId_ = transferId; }

    // ---- changes
    // Handing rec would send the held statements first: it cannot join them
    // (it may not be held, or a block is full).
    bool SendsHeldFirst(const TReplLogRecord& rec) const;
    // Sends every held statement; answers the outcomes of the changes that
    // waited for them, in order.
    std::vector<TChangeOutcome> SendHeld();
    // Changes whose outcome waits for the held statements.
    size_t Waiting() const { return queue_.size(); }
    // Does one change's work. Answers its outcome, or none when it waits
    // behind the held statements (see Order). count: the counter the target
    // increments once the change's work is done. Call SendHeld first when
    // SendsHeldFirst(rec).
    std::optional<TChangeOutcome> Apply(TReplLogRecord& rec, const TChangeTicket& change, int32_t& count);

    // ---- the batch
    // Commits the open batch; false when it was lost. Held statements are sent
    // first (their outcomes are not answered: a run that answers them calls
    // SendHeld before). Errors of the commit itself (a lost connection) are
    // raised; the batch is lost then too.
    bool Commit();
    // Rolls the open batch back; the changes waiting for held statements are
    // Withdrawn.
    std::vector<TChangeOutcome> Discard();

private:
    // A change waiting for its outcome: its held statement (Held, in
    // blocks_), or an outcome that came while statements were held.
    struct TWaiting {
        TChangeTicket Change;
        char Letter = ' ';
        bool Held = false;
        std::string Table, KeyText;  // for the error of its statement
        int64_t Msec = 0;
        std::optional<TChangeOutcome> Known;
    };
    // The sink that holds statements for the change being applied.
    class THoldSink : public TStatementSink {
    public:
        explicit THoldSink(TTargetApply& owner) : owner_(owner) {}
        void Execute(TIBSQL& statement) override;

    private:
        TTargetApply& owner_;
    };

    void BeginWork();
    void SetSavepoint();
    // Undoes a failed change: back to its savepoint; a one-statement change
    // undid itself. The batch is lost when that is not possible.
    void UndoChange(bool savepoint);
    // Rolls the open transaction back and marks the batch lost.
    void LoseBatch();
    void ClearBatch();
    // Queues the failed change into the target's manual log; the failure's
    // outcome.
    TChangeOutcome ReportToTarget(TReplLogRecord& rec, TChangeOutcome failed, TStream& conflict);
    // The batch no longer holds the change (with following, every later one).
    void Forget(int32_t seqId, bool following);
    // The outcome of the held change at the head of the queue.
    void Answer(TChangeOutcome outcome, std::vector<TChangeOutcome>& outcomes);
    void WithdrawWaiting(std::vector<TChangeOutcome>& outcomes);
    TIBSQL& KeptStatement(std::unique_ptr<TIBSQL>& statement, const char* text);

    TMirrovan& replicator_;
    std::unique_ptr<TReplTargetDatabase> target_;
    TIBDatabase* connection_;
    TAppliedRecord* applied_;  // null: the target keeps no record
    uint16_t options_;
    bool holdStatements_;
    int32_t packageId_ = 0;
    TRunNow runNow_;
    THoldSink holdSink_;

    bool lost_ = false;
    int32_t top_ = 0;                     // highest SEQID applied in the batch (SNAPSHOT)
    std::vector<int32_t> appliedSeqIds_;  // the batch's changes for APPLIED
    std::unique_ptr<TStatementBlocks> blocks_;
    std::vector<TWaiting> queue_;  // changes waiting for their outcome, in order
    size_t held_ = 0;              // of them with a held statement
    TWaiting* current_ = nullptr;  // the change being applied (THoldSink)
    std::unique_ptr<TIBSQL> savepoint_, undo_;
};

}  // namespace mirro
