#pragma once
// TReplTargetDatabase: the place where the changes of one schema group end up
// for one target database of that group. Runs never talk to a target database
// directly: they ask TMirrovan::CreateTargetDatabase for a target object and
// hand it log records (ApplyLogRecord) or relations to compare
// (SynchronizeRelation). Two kinds exist, chosen by DBTYPE of the target's
// DATABASES row: a live database (TReplTargetDatabase_IB, ReplTargetIB.h) and
// a SQL script file (TReplTargetDatabase_Logger, ReplTargetLogger.h).
//
// Ownership: made only by the factory; the creator owns the object. A target
// is used by one run on one thread.
//
// ReplOptions bits that ApplyLogRecord reads (the run passes the task's word):
//   1  relog: queue the change in the target's own log instead of applying it
//   4  report to target: a failed record goes to the target's manual log
//   8  extended conflict checking (existence check, mangling, field conflicts)
//   16 online-target mode: the record comes from the target's own log
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/sync/ReplSyncTypes.h"

namespace mirro {

class TMirrovan;
class TIBDatabase;
class TReplLogRecord;
class TStream;

inline constexpr uint16_t kReplRelog = 1;
inline constexpr uint16_t kReplReportToSource = 2;
inline constexpr uint16_t kReplReportToTarget = 4;
inline constexpr uint16_t kReplExtendedConflicts = 8;
inline constexpr uint16_t kReplOnlineTarget = 16;

// A deferred change (TReplTargetDatabase::DeferStatements) that failed when
// its statement ran: its log row and the error ApplyLogRecord would have
// raised for it.
struct TDeferredFailure {
    int32_t SeqId = 0;
    std::exception_ptr Error;
};

// Raised by ApplyLogRecord, before it touches its record, when a deferred
// change failed on the way (the outcomes come from RunDeferred).
class EDeferredChangesFailed : public std::runtime_error {
public:
    EDeferredChangesFailed() : std::runtime_error("A deferred change failed") {}
};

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
    // Applies (or writes) one record. conflictStream is created empty by the
    // caller for each call and read afterwards; count is incremented once the
    // record's work is done. Raises EMirrovanError code 1 for key failures and
    // conflicts, code 2 for classified database errors; other errors (a lost
    // connection, transient lock errors, a script file that cannot be
    // written) pass as they are and leave the record to the next run.
    virtual void ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, int32_t& count) = 0;
    // The target's own connection (probed when an error may mean a lost
    // connection); null for a target without one.
    virtual TIBDatabase* TargetConnection() { return nullptr; }

    // What the target already holds (AppliedRecord.h); a target that keeps
    // no such record (a script) holds nothing.
    // The target holds this log row: the run must not apply it again, only
    // retire the target's bit at the source.
    virtual bool HoldsChange(int32_t /*seqId*/) { return false; }
    // The source cleared the target's bit of this row.
    virtual void ChangeRetired(int32_t /*seqId*/) {}
    // End of an online run; complete: every row of the run's log snapshot
    // that carries the target's bit was handed to it.
    virtual void FinishOnlineRun(bool /*complete*/) {}
    // Changes applied from now on came in this package (0: online).
    virtual void SetPackage(int32_t /*transferId*/) {}

    // Batches. While Batched is set, ApplyLogRecord leaves each change's work
    // in the target's open transaction (a change that fails undoes only its
    // own work) and CommitBatch commits every change handed over since the
    // previous one. Unset, each change is committed on its own.
    bool Batched = false;
    // Commits the open batch. false: the batch's work is lost (a fault made
    // the target roll its transaction back): none of the changes handed over
    // since the previous CommitBatch is held by the target. Errors of the
    // commit itself (a lost connection) are raised; the work is lost then too.
    virtual bool CommitBatch() { return true; }
    // Rolls the open batch back.
    virtual void DiscardBatch() {}
    // The target records every change it holds (AppliedRecord.h), so a
    // change it committed may be retired at the source later, in a batch of
    // its own: a run that ends in between leaves the change to the next run,
    // which only retires it. A target without that record (a script) must
    // have each change retired as soon as it holds it.
    virtual bool KeepsAppliedRecord() const { return false; }

    // Deferred statements. While DeferStatements is set (with Batched, for a
    // target that KeepsAppliedRecord), the target may keep back the one
    // statement of a plain table change (no relog, no procedure target, no
    // extended conflict checking, no report to the target) and send it
    // later, many to a request; ApplyLogRecord then returns as if the change
    // had been applied, and the change's real outcome comes from RunDeferred.
    // Deferred statements run in their order before any other work of the
    // target (and before CommitBatch commits). When one of them fails on the
    // way, ApplyLogRecord raises EDeferredChangesFailed before it touches
    // its own record: the caller takes the outcomes with RunDeferred and
    // hands the record again.
    bool DeferStatements = false;
    // Runs the deferred statements until one fails and answers that one, or
    // nothing when all ran. A change that failed is not part of the batch.
    // After a failure that is no EMirrovanError the changes deferred after
    // it are dropped unrun (as the later changes of a target that stops
    // there are never applied); they are not part of the batch either.
    virtual std::optional<TDeferredFailure> RunDeferred() { return std::nullopt; }

protected:
    TReplTargetDatabase() = default;
};

}  // namespace mirro
