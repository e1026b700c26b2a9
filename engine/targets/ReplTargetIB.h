#pragma once
// TReplTargetDatabase_IB: a target that is a live database, connected under
// the replication user of the target's SCHEMADB row.
//
// ApplyLogRecord does one change's work in the connection's default
// transaction (the apply unit, TargetApply.h, starts it, undoes a failed
// change and commits the batch), by what the change is (ChangeWork.h):
//   - Relog: the change is queued into the target's own log (LOG_INSERT with
//     the target's bit, FIELD_INSERT for its values) instead of being applied;
//   - Procedure: the relation's stored procedure is called with VAR$OPER =
//     the action letter, the key fields (old key for a delete) and the new
//     values;
//   - CheckedTable: the target row is read first: a missing or existing row
//     is a key failure (kind 1) unless the relation allows mangling (insert
//     -> update, update -> update by the new key or -> insert), field options
//     decide record conflicts (kind 2, nothing written) and field conflicts
//     (kind 3, the rest written and then undone by the failure's undo); the
//     conflict record goes to conflictStream (PackageBlocks.h layout);
//   - PlainTable: one INSERT, UPDATE or DELETE by the record's key, prepared
//     once per statement text (key values are parameters) and kept for the
//     target's lifetime (a kept statement's parameters are all cleared before
//     each use), handed to the sink with its values set.
// Errors are classified as TargetErrors.h says.
// RaiseSnapshot raises the target's SNAPSHOT row (a failure other than a lost
// connection is logged on DBLog channel 3 and does not fail the batch);
// AppliedRecord is the target's record of the changes it holds
// (AppliedRecord.h). QueueFailedChange (report to target) queues a failed
// record into the target's log with LOG_INSERT and moves it to the target's
// manual log (LOG_DELETE action 2) with the error text and the conflict
// record, its values with FIELD_INSERT.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/package/PackageStamp.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

class TIBSQL;
class TReplLogField;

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
    void ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, int32_t& count,
                        TStatementSink& sink) override;
    void SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB, TSyncCounters& counters) override;
    TIBDatabase* TargetConnection() override { return Database.get(); }
    TAppliedRecord* AppliedRecord() override { return Applied.get(); }
    void RaiseSnapshot(int32_t seqId) override;
    void QueueFailedChange(TReplLogRecord& rec, const std::string& description, TStream& conflict) override;

    // LOG_INSERT of the target (ObjPrefix + "LOG_INSERT") for the record with
    // the target's DBMask; answers RESULT. withLogDelete: then LOG_DELETE with
    // action 2 (to the manual log) with description and conflict, and answers
    // its RESULT. Runs in the default transaction (an idle one is started and
    // committed, rolled back on an error).
    int32_t CallLogInsert(TReplLogRecord& rec, bool withLogDelete, const std::string& description, TStream* conflict);
    // FIELD_INSERT of the target for the record's values: the new value of
    // every position (logged, else the current row's), then every logged old
    // value.
    void InsertFieldValues(TReplLogRecord& rec);

private:
    std::unique_ptr<TAppliedRecord> Applied;  // null until opened

    void ApplyPlainTable(TReplLogRecord& rec, TStatementSink& sink);
    void ApplyCheckedTable(TReplLogRecord& rec, TStream& conflictStream, const TBcdStamp& stamp, bool onlineTarget);
    void ApplyProcedure(TReplLogRecord& rec);

    // The kept statement of that text on the default transaction, prepared
    // on first use, its parameters cleared; blobs that fit go inside its
    // message (TIBSQL::InlineBlobs).
    TIBSQL& KeptStatement(const std::string& text);
    std::map<std::string, std::unique_ptr<TIBSQL>> keptStatements_;
};

}  // namespace mirro
