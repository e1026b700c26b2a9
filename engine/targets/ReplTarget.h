#pragma once
// TReplTargetDatabase: the place where the changes of one schema group end up
// for one target database of that group. Runs never talk to a target database
// directly: they ask TMirrovan::CreateTargetDatabase for a target object and
// hand it log records (through the apply unit, TargetApply.h) or relations to
// compare (SynchronizeRelation). Two kinds exist, chosen by DBTYPE of the
// target's DATABASES row: a live database (TReplTargetDatabase_IB,
// ReplTargetIB.h) and a SQL script file (TReplTargetDatabase_Logger,
// ReplTargetLogger.h).
//
// Ownership: made only by the factory; the creator owns the object. A target
// is used by one run on one thread.
//
// ReplOptions bits that ApplyLogRecord reads (the run passes the task's word;
// what each makes of a change: ChangeWork.h):
//   1  relog: queue the change in the target's own log instead of applying it
//   4  report to target: a failed record goes to the target's manual log
//   8  extended conflict checking (existence check, mangling, field conflicts)
//   16 online-target mode: the record comes from the target's own log
#include <cstdint>
#include <string>

#include "engine/sync/ReplSyncTypes.h"

namespace mirro {

class TAppliedRecord;
class TMirrovan;
class TIBDatabase;
class TReplLogRecord;
class TStatementSink;
class TStream;

inline constexpr uint16_t kReplRelog = 1;
inline constexpr uint16_t kReplReportToSource = 2;
inline constexpr uint16_t kReplReportToTarget = 4;
inline constexpr uint16_t kReplExtendedConflicts = 8;
inline constexpr uint16_t kReplOnlineTarget = 16;

class TReplTargetDatabase {
public:
    virtual ~TReplTargetDatabase() = default;
    TReplTargetDatabase(const TReplTargetDatabase&) = delete;
    TReplTargetDatabase& operator=(const TReplTargetDatabase&) = delete;

    TMirrovan* Replicator = nullptr;  // not owned
    std::string ObjPrefix;            // OBJPREFIX of the target's DATABASES row
    int32_t DBId = 0;                 // the target database id
    int32_t DBMask = 0;               // the target's bit in its group (SCHEMADB.DBMASK)

    // The SQL dialect (1..3) in which target names are quoted.
    virtual int GetSQLDialect() const = 0;
    // Compares one relation of sourceDB with the target and repairs it;
    // counters is zeroed by the caller.
    virtual void SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB, TSyncCounters& counters) = 0;
    // Does one record's work: in the target's open transaction for a
    // database target (the apply unit starts it, sets savepoints and
    // commits), written into the script for a script target. The statement
    // of a plain table change (ChangeWork.h) goes to sink, which runs it at
    // once or holds it. conflictStream is created empty by the caller for
    // each call and read afterwards; count is incremented once the record's
    // work is done. Raises EMirrovanError code 1 for key failures and
    // conflicts, code 2 for classified database errors; other errors (a lost
    // connection, transient lock errors, a script file that cannot be
    // written, a failed read of the source) pass as they are and leave the
    // record to the next run.
    virtual void ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, int32_t& count,
                                TStatementSink& sink) = 0;
    // The target's own connection (its default transaction is the open
    // batch; probed when an error may mean a lost connection); null for a
    // target without one.
    virtual TIBDatabase* TargetConnection() { return nullptr; }
    // The record of the changes the target holds (AppliedRecord.h); null for
    // a target that keeps none (a script).
    virtual TAppliedRecord* AppliedRecord() { return nullptr; }
    // Raises the target's SNAPSHOT row to seqId, in the open transaction.
    virtual void RaiseSnapshot(int32_t /*seqId*/) {}
    // Report to target: queues a record that failed with description (and
    // its conflict record) into the target's log and moves it to the
    // target's manual log, in the open transaction.
    virtual void QueueFailedChange(TReplLogRecord& /*rec*/, const std::string& /*description*/, TStream& /*conflict*/) {
    }

protected:
    TReplTargetDatabase() = default;
};

}  // namespace mirro
