#pragma once
// TReplTargetDatabase_IB: a target that is a live database, connected under
// the replication user of the target's SCHEMADB row.
//
// ApplyLogRecord applies one change in the connection's default transaction
// (started when idle, committed retaining once the record's work is done):
//   - relog (Options bit 0 without bit 4): the change is queued into the
//     target's own log (LOG_INSERT with the target's bit, FIELD_INSERT for its
//     values) instead of being applied;
//   - a stored-procedure target (type 'P') is called with VAR$OPER = the
//     action letter, the key fields (old key for a delete) and the new values;
//   - a table target gets an INSERT, UPDATE or DELETE by the record's target
//     key condition. With extended conflict checking (bit 3) the target row is
//     read first: a missing or existing row is a key failure (kind 1) unless
//     the relation allows mangling (insert -> update, update -> update by the
//     new key or -> insert), field options decide record conflicts (kind 2,
//     nothing written) and field conflicts (kind 3, the rest written and then
//     undone by the failure's rollback); the conflict record goes to
//     conflictStream (PackageBlocks.h layout);
//   - then the target's SNAPSHOT row is raised to the record's SEQID (a
//     failure is logged and does not fail the record), and the change is
//     entered in the target's APPLIED table (AppliedRecord.h) in the same
//     transaction (not for a relog, which LOG_INSERT merges anyway).
// Without extended conflict checking the INSERT, UPDATE and DELETE of a table
// target are prepared once per statement text (key values are parameters)
// and kept for the target's lifetime; a kept statement's parameters are all
// cleared before each use.
// Errors: a lost connection and a transient lock error (lock conflict,
// deadlock, update conflict) pass unchanged, so the run keeps the record for
// the next run; any other database error becomes EMirrovanError code 2
// "Database error ..."; the transaction is rolled back retaining. With report
// to target (bit 2 without bit 4) a record that failed with an EMirrovanError
// is then queued into the target's log and moved to its manual log with the
// error text and the conflict record (errors of that step are logged on DBLog
// channel 3).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/package/PackageStamp.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

class TAppliedRecord;
class TIBSQL;
class TIBDataSet2;
class TReplLogField;
class TStatementBlocks;

class EIBError;

// A database error of an application: a lost connection and a transient lock
// error pass unchanged (the run keeps the record for the next run); any other
// becomes EMirrovanError code 2 "Database error ..." naming the log row, the
// target table and the key.
[[noreturn]] void RaiseTargetError(const EIBError& e, int32_t seqId, const std::string& table,
                                   const std::string& keyText, bool relog, TIBDatabase* database);

class TReplTargetDatabase_IB : public TReplTargetDatabase {
public:
    TReplTargetDatabase_IB();
    ~TReplTargetDatabase_IB() override;

    std::unique_ptr<TIBDatabase> Database;  // the target connection (owned)
    std::unique_ptr<TIBSQL> SnapshotSQL;    // raises the target's SNAPSHOT row (owned)

    // Builds SnapshotSQL for the connection's dialect (after the connect).
    void BuildSnapshotSQL(int32_t schemaId, int32_t groupId);
    // Reads what the target holds of the group's log (after the connect).
    void OpenAppliedRecord(int32_t schemaId, int32_t groupId, const std::string& targetName);

    int GetSQLDialect() const override;
    void ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, int32_t& count) override;
    void SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB, TSyncCounters& counters) override;
    TIBDatabase* TargetConnection() override { return Database.get(); }
    bool HoldsChange(int32_t seqId) override;
    void ChangeRetired(int32_t seqId) override;
    void FinishOnlineRun(bool complete) override;
    void SetPackage(int32_t transferId) override { PackageId = transferId; }
    bool CommitBatch() override;
    void DiscardBatch() override;
    bool KeepsAppliedRecord() const override;
    std::optional<TDeferredFailure> RunDeferred() override;

    // LOG_INSERT of the target (ObjPrefix + "LOG_INSERT") for the record with
    // the target's DBMask; answers RESULT. withLogDelete: then LOG_DELETE with
    // action 2 (to the manual log) with description and conflict, and answers
    // its RESULT. Runs in the default transaction (an idle one is started and
    // committed, rolled back on an error).
    int32_t CallLogInsert(TReplLogRecord& rec, bool withLogDelete, const std::string& description,
                          TStream* conflict);
    // FIELD_INSERT of the target for the record's values: the new value of
    // every position (logged, else the current row's), then every logged old
    // value.
    void InsertFieldValues(TReplLogRecord& rec);

private:
    std::unique_ptr<TAppliedRecord> Applied;  // null until opened
    int32_t PackageId = 0;

    // The change's own work: queued into the target's log (relog), a call
    // of the target procedure, or the table's INSERT, UPDATE or DELETE.
    void ApplyChange(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, const TBcdStamp& stamp,
                     bool relog);
    void ApplyTable(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, const TBcdStamp& stamp);
    void ApplyProcedure(TReplLogRecord& rec);
    // Raises the target's SNAPSHOT row to seqId (a failure other than a lost
    // connection is logged and does not fail the change).
    void UpdateSnapshot(int32_t seqId);

    // Batched application (ReplTargetIBBatch.cpp): the change's work in the
    // open transaction; a change that is one statement (a table change
    // without extended conflict checking) is undone by the server when that
    // statement fails, any other change runs under a savepoint.
    void ApplyInBatch(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, int32_t& count);
    void SetChangeSavepoint();
    // Undoes the failed change's work: back to its savepoint, or, for a
    // one-statement change whose statement had run, the whole batch.
    void UndoChange(bool savepoint, bool statementDone);
    // Rolls the open transaction back and marks the batch lost.
    void LoseBatch();
    void ClearBatch();
    bool batchLost_ = false;
    int32_t batchTop_ = 0;                // highest SEQID applied in the batch (SNAPSHOT)
    std::vector<int32_t> batchApplied_;   // SEQIDs entered in APPLIED in the batch
    // The kept statement of that text on the default transaction, prepared
    // on first use.
    TIBSQL& KeptStatement(const std::string& text);

    std::map<std::string, std::unique_ptr<TIBSQL>> keptStatements_;

    // Deferred statements (ReplTargetIBDeferred.cpp): a plain table change's
    // kept statement with its values is held in blocks_ instead of run, and
    // what its failure message needs in deferred_ (same order).
    struct TDeferredChange {
        int32_t SeqId = 0;
        std::string Table;
        std::string KeyText;
    };
    // Whether the change may be deferred.
    bool Defers(const TReplLogRecord& rec, uint16_t options, bool relog) const;
    // Holds the statement, its values set, for the record.
    void DeferStatement(TIBSQL& statement, const TReplLogRecord& rec);
    // Runs deferred statements until one fails (RunDeferred without the
    // failure kept from an earlier call).
    std::optional<TDeferredFailure> RunDeferredStatements();
    // Takes a change (and, with following, every change after it) out of the
    // batch.
    void ForgetApplied(int32_t seqId, bool following);
    void ClearDeferred();
    std::unique_ptr<TStatementBlocks> blocks_;
    std::vector<TDeferredChange> deferred_;
    std::optional<TDeferredFailure> deferredFailure_;  // met by ApplyLogRecord, not yet taken
    bool deferNow_ = false;                            // the change being applied may be deferred
};

}  // namespace mirro
