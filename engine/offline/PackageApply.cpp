// TMirrovan::ApplySourcePackage: a data package ('S') applied to its target
// and answered ('T'). How a record travels:
//
// 1. Read. The package's blocks are read in order; a relation block is
//    matched with the target's definition of the relation (remap), and a
//    record block read in the target's field order (TReplLogRecord_Offline).
// 2. Apply. The record is handed to the target's apply unit (TargetApply.h),
//    created with the first record: it applies the record within the
//    target's open batch (BatchSize records, one transaction each, with the
//    batch's entries in the target's APPLIED table under this package),
//    holding the statement of a plain change to be sent with the next ones,
//    and answers an outcome (ChangeOutcome.h). A record the target already
//    holds (an earlier apply of this package was interrupted after the
//    record's commit) is not applied again and is answered as applied; the
//    target's entries of the package's records go once the source confirms
//    the answer (acknowledge2, AppliedRecord.h).
// 3. Answer. Every outcome is taken in one place (Answer), in the order of
//    the records: an answer item (failed, with its error text and conflict
//    record, for a replication error), the counters and the statistics. A
//    record that fails undoes only its own work, unless the target had to
//    roll the whole batch back: that is known by committing what the batch
//    holds then. A record that cannot be answered (a lost connection, an
//    error the target does not classify, a lost batch) would stay pending at
//    the source for good: the apply ends there, nothing of the TRANSFER
//    bookkeeping is committed, and the package is taken again by the next
//    run, which answers what the target committed as held.
// 3a. Resume. After each batch the target committed, the apply notes how far
//    it got (ApplyResume.h); an apply that a run left in the middle goes on
//    from there, so a rerun does not meet the records before it again.
// 4. Acknowledge. Acknowledge2 and resend blocks update the TRANSFER rows;
//    the answer carries acknowledge3 and resend blocks.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/Clocks.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/RunStatistics.h"
#include "engine/ServerGuards.h"
#include "engine/apply/TargetApply.h"
#include "engine/offline/ApplyResume.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/PackageOrder.h"
#include "engine/offline/PackageRelations.h"
#include "engine/offline/PackageRemap.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/targets/AppliedRecord.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

namespace {

// RELATIONS and SCHEMATA statistics are written every kStatisticsEvery
// records and at the end (also when the apply fails).
constexpr int32_t kStatisticsEvery = 1000;

int ActionIndex(char replType) {
    switch (replType) {
        case 'I':
            return 0;
        case 'U':
            return 1;
        case 'D':
            return 2;
        default:
            return -1;
    }
}

// An error that ends the apply, logged where the record met it; Error is the
// error the apply ends with.
struct EApplyAborted {
    std::exception_ptr Error;
};

// The records of one package applied to its target and answered.
class TPackageApply {
public:
    TPackageApply(TMirrovan& replicator, int32_t schemaId, int32_t groupId, int32_t dbId, int32_t transferId,
                  uint16_t options, TStream& package, TStream& answer, TApplyResume& resume)
        : m_(replicator),
          schemaId_(schemaId),
          groupId_(groupId),
          dbId_(dbId),
          transferId_(transferId),
          options_(options),
          package_(package),
          answer_(answer),
          resume_(resume),
          statistics_(replicator),
          relations_(replicator) {}

    // Where a package record is applied.
    void Record(const TPackageHeader& header, const TRecordBlock& block);
    // Where a batch commits: the held records are answered first. A batch
    // the target lost raises (the package is left for the next run); one it
    // committed is noted as the point a later apply goes on from.
    void CommitBatch();
    // A relation block changes the relation's cache entries.
    void MapRelation(const TRelationBlock& block);
    // After a record block.
    void RecordDone();
    // The line of a record whose error ends the apply. A lost connection is
    // logged once, by whoever ends the work for it.
    void LogRecordError(int32_t relationId, char replType, int32_t seqId, const std::exception& e);
    // The end of the apply: statistics written, the target released and its
    // totals logged; a failed apply keeps what the target committed (it
    // records it; the rerun answers it as held).
    void End(bool failed);

    int32_t Records() const { return records_; }
    int32_t Applied() const { return applied_; }
    int32_t Failures() const { return failures_; }
    // Records of this apply that failed and can never be carried.
    int32_t Uncarried() const { return uncarried_; }
    int32_t Items() const { return items_; }
    // An apply that goes on from a resume point: its items so far and its
    // totals.
    void Resumed(const TApplyResume::TPoint& point);

private:
    void Answer(const TChangeOutcome& outcome);
    void AnswerHeld();
    void WriteItem(bool failed, int32_t seqId, const std::string& text, const std::string& conflict);

    TMirrovan& m_;
    int32_t schemaId_, groupId_, dbId_, transferId_;
    uint16_t options_;
    TStream& package_;
    TStream& answer_;
    TApplyResume& resume_;
    TRunStatistics statistics_;
    // The relation definitions and remaps, read once per relation (again
    // after a relation block).
    TPackageRelations relations_;
    std::unique_ptr<TTargetApply> unit_;
    std::string targetName_;
    bool targetTried_ = false;
    int32_t inBatch_ = 0;  // records handed to the target since its last commit
    int32_t records_ = 0, applied_ = 0, failures_ = 0, items_ = 0;
    int32_t uncarried_ = 0;
    int32_t attempts_[3] = {0, 0, 0};  // insert, update, delete
    int32_t successes_[3] = {0, 0, 0};

    // The totals of the records, as a resume point keeps them.
    std::vector<int32_t> Totals() const;
};

std::vector<int32_t> TPackageApply::Totals() const {
    return {records_,     applied_,      failures_,     attempts_[0], attempts_[1],
            attempts_[2], successes_[0], successes_[1], successes_[2]};
}

void TPackageApply::Resumed(const TApplyResume::TPoint& point) {
    answer_.WriteString(point.Items);
    items_ = point.ItemCount;
    const std::vector<int32_t>& totals = point.Counters;
    if (totals.size() != 9) return;
    records_ = totals[0];
    applied_ = totals[1];
    failures_ = totals[2];
    for (int i = 0; i < 3; ++i) {
        attempts_[i] = totals[3 + i];
        successes_[i] = totals[6 + i];
    }
}

void TPackageApply::WriteItem(bool failed, int32_t seqId, const std::string& text, const std::string& conflict) {
    WriteResultItem(answer_, failed, seqId, text, conflict);
    ++items_;
    resume_.Answered();
}

void TPackageApply::LogRecordError(int32_t relationId, char replType, int32_t seqId, const std::exception& e) {
    if (IsConnectionLost(e, nullptr)) return;
    m_.LogDB(3, Format("{} {} #{}: {}",
                       m_.Cache.GetValue(Format("RD_{}_{}_{}_RelationName", schemaId_, groupId_, relationId)), replType,
                       seqId, e.what()));
}

void TPackageApply::MapRelation(const TRelationBlock& block) {
    relations_.Forget();
    std::string prefixP;
    if (m_.CacheRelationDefs(schemaId_, groupId_, block.RelationId, prefixP))
        m_.MapPackageRelation(prefixP, block.Name, block.RelationId, block.Fields);
}

void TPackageApply::Record(const TPackageHeader& header, const TRecordBlock& block) {
    TPackageRelations::TRelation& relation = relations_.Find(schemaId_, groupId_, block.RelationId);
    if (!relation.Defined || !relations_.Mapped(relation)) {
        AnswerHeld();
        SkipRecordValues(package_, block);
        m_.LogDB(3,
                 Format("Relation {} not defined in {}", block.RelationId, relation.Defined ? "package" : "database"));
        WriteItem(true, block.SeqId, std::string(), std::string());
        ++failures_;
        return;
    }
    const TPackageRemap& remap = relations_.Remap(relation);
    TReplLogRecord_Offline rec(m_);
    rec.OldKey = remap.KeyValues(block.OldKey, 1, block.Separator);
    rec.NewKey = remap.KeyValues(block.NewKey, 1, block.Separator);
    rec.ThirdKey = remap.KeyValues(block.ThirdKey, 2, block.Separator);
    rec.OldKeyParts = KeyTextParts(block.OldKey, block.Separator);
    rec.NewKeyParts = KeyTextParts(block.NewKey, block.Separator);
    if (block.HasFieldData()) {
        remap.CopyValues(rec.NewValues, 2, package_, block.Utf8());
        remap.CopyValues(rec.OldValues, 2, package_, block.Utf8());
    }
    if (block.HasRowData()) remap.CopyValues(rec.RecordValues, 0, package_, block.Utf8());

    if (!targetTried_) {
        targetTried_ = true;
        std::string targetPrefix;
        std::unique_ptr<TReplTargetDatabase> target =
            m_.CreateTargetDatabase(schemaId_, groupId_, "DBID", dbId_, targetName_, targetPrefix);
        if (!target)
            throw EMirrovanError(Format("Target database does not exist, SchemaId: {}, GroupId: {}, DBId: {}",
                                        schemaId_, groupId_, dbId_),
                                 1);
        unit_ = std::make_unique<TTargetApply>(m_, std::move(target), options_, true);
        unit_->SetPackage(transferId_);
    }
    if (!unit_) throw EMirrovanError("Target database is not available", 1);

    const int dialect = unit_->Target().GetSQLDialect();
    rec.CacheKey = relation.Prefix;
    rec.FieldDefs = relations_.Defs(relation, dialect);
    rec.LoadPackageRecord(header, block);
    rec.FieldDefs.KeyValueConditions(dialect, dialect, rec.NewKey, rec.OldKey, rec.ReplType);
    const int action = ActionIndex(rec.ReplType);
    if (action >= 0) ++attempts_[action];
    const TChangeTicket change{rec.SeqId, rec.RelationId, rec.ReplType, std::string(), GetTickMs()};
    ++inBatch_;
    if (unit_->Holds(rec.SeqId)) {
        AnswerHeld();
        m_.LogDB(0,
                 Format("Target \"{}\" holds change #{} already: it is answered as applied", targetName_, rec.SeqId));
        Answer(TChangeOutcome::HeldAlready(change, std::llabs(GetTickMs() - change.Start)));
        return;
    }
    if (unit_->SendsHeldFirst(rec))
        for (const TChangeOutcome& outcome : unit_->SendHeld()) Answer(outcome);
    int32_t unused = 0;
    const std::optional<TChangeOutcome> outcome = unit_->Apply(rec, change, unused);
    if (!outcome) return;
    if (outcome->Kind != TChangeOutcome::TKind::Applied) AnswerHeld();
    Answer(*outcome);
}

// The one place a record's outcome is taken: its item in the answer, its
// counters and statistics, or the end of the apply.
void TPackageApply::Answer(const TChangeOutcome& outcome) {
    const TChangeTicket& change = outcome.Change;
    static const TRunStatistics::TColumn kColumns[] = {TRunStatistics::kInsert, TRunStatistics::kUpdate,
                                                       TRunStatistics::kDelete};
    const int action = ActionIndex(change.Letter);
    switch (outcome.Kind) {
        case TChangeOutcome::TKind::Applied:
        case TChangeOutcome::TKind::Held:
            if (action >= 0) ++successes_[action];
            WriteItem(false, change.SeqId, std::string(), outcome.Conflict);
            ++applied_;
            statistics_.Add(schemaId_, groupId_, change.RelationId,
                            action >= 0 ? kColumns[action] : TRunStatistics::kNone, outcome.Msec);
            return;
        case TChangeOutcome::TKind::Failed: {
            const bool failed = outcome.Code != 0;
            if (failed) ++failures_;
            if (outcome.ToManualLog) ++uncarried_;
            m_.LogDB(3, outcome.Message);
            // A record that fails undoes only its own work, unless the target
            // had to roll the whole batch back: that is known by committing
            // what the batch holds now.
            try {
                CommitBatch();
            } catch (const EApplyAborted&) {
                throw;
            } catch (const std::exception& e) {
                LogRecordError(change.RelationId, change.Letter, change.SeqId, e);
                throw EApplyAborted{std::current_exception()};
            }
            WriteItem(failed, change.SeqId, failed ? outcome.Message : std::string(), outcome.Conflict);
            if (!failed) ++applied_;
            statistics_.Add(schemaId_, groupId_, change.RelationId, outcome.Column, outcome.Msec);
            return;
        }
        case TChangeOutcome::TKind::Kept:
            // The records after it were never applied: the apply ends.
            try {
                std::rethrow_exception(outcome.Error);
            } catch (const std::exception& e) {
                if (unit_ && IsConnectionLost(e, unit_->Connection())) unit_.reset();
                LogRecordError(change.RelationId, change.Letter, change.SeqId, e);
            } catch (...) {
            }
            throw EApplyAborted{outcome.Error};
        case TChangeOutcome::TKind::Withdrawn:
            return;
    }
}

// The held records are answered before any other line or item.
void TPackageApply::AnswerHeld() {
    if (!unit_) return;
    for (const TChangeOutcome& outcome : unit_->SendHeld()) Answer(outcome);
}

void TPackageApply::CommitBatch() {
    AnswerHeld();
    if (inBatch_ == 0 || !unit_) return;
    inBatch_ = 0;
    bool committed = false;
    try {
        committed = unit_->Commit();
    } catch (const std::exception& e) {
        if (IsConnectionLost(e, unit_->Connection())) unit_.reset();
        throw;
    }
    if (!committed)
        throw EMirrovanError(Format("Target \"{}\" rolled back the changes of the current batch: the package is "
                                    "left for the next run",
                                    targetName_),
                             1);
    m_.OfflineProgress();
    resume_.Committed(package_.Position(), answer_, Totals());
}

void TPackageApply::RecordDone() {
    ++records_;
    if (inBatch_ >= std::max(1, m_.BatchSize)) {
        CommitBatch();
        if (statistics_.Pending() >= kStatisticsEvery) statistics_.Flush();
    }
}

void TPackageApply::End(bool failed) {
    if (failed) {
        if (unit_) {
            try {
                unit_->Commit();
            } catch (...) {
            }
        }
        try {
            statistics_.Flush();
        } catch (...) {
            // the apply's own error is the one to report
        }
    } else {
        statistics_.Flush();
    }
    unit_.reset();
    if (targetTried_)
        m_.LogRepl(0, Format("DB: \"{}\" I: {}/{}  U: {}/{}  D: {}/{}", targetName_, successes_[0], attempts_[0],
                             successes_[1], attempts_[1], successes_[2], attempts_[2]));
}

}  // namespace

int32_t TMirrovanReplication::ApplySourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                                 int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& package,
                                                 TStream& answer, const std::string& dir, TDateTime stampRec,
                                                 uint16_t options, TDateTime& procStamp, const TPackageFinish& finish) {
    procStamp = Now();
    const TPackageHeader header = ReadPackageHeader(package);
    CheckPackageMagic(header);
    if (header.SchemaId != schemaId || header.GroupId != groupId || header.SourceDBId != sourceDBId ||
        header.TargetDBId != dbId || header.Status != kPackageSource)
        RaiseBadPackage();
    CheckPackageCrc(header, package);

    TPackageHeader answerHeader = NewPackageHeader(schemaId, groupId, sourceDBId, dbId, procStamp, kPackageTarget);
    const int64_t answerStart = answer.Position();

    TDefaultTransactionScope transaction(Self(), database);
    const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");
    ClearCache();

    StorePackageHeader(answer, answerHeader);
    const int64_t ack1Position = answer.Position();
    TAck1Block ack1;
    ack1.TransferId = header.TransferId;
    ack1.StampRec = EncodeBcdStamp(stampRec);
    ack1.StampProc = EncodeBcdStamp(procStamp);
    WriteAck1Block(answer, ack1);

    const TLinkTransfers link{Self(), database, transferTable, schemaId, groupId, dbId};
    const std::string packageName =
        GetPackageName(schemaId, kPackageSource, groupId, sourceDBId, dbId, header.TransferId);
    // A package that a run left in the middle goes on where it stopped, with
    // the items and totals of what was done (the statistics of that part are
    // written already).
    TApplyResume resume(dir.empty() ? std::string() : ApplyResumePath(dir + packageName), header, package.Size());
    const std::optional<TApplyResume::TPoint> resumed = resume.Load();
    TPackageApply apply(Self(), schemaId, groupId, dbId, header.TransferId, options, package, answer, resume);
    if (resumed) {
        apply.Resumed(*resumed);
        LogDB(0, Format("Package \"{}\" goes on after {} record(s)", packageName, apply.Items()));
    } else {
        for (const char* word : {kCfgRelations, kCfgSchemata})
            ExecSQL(CfgDatabase(), Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_MSEC=0,S_ERROR=0,"
                                          "S_CONFLICT=0 WHERE S_KEEP='N' AND SCHEMAID={}",
                                          ConfigTableName(word), schemaId));
    }
    resume.ItemsUpTo(answer.Position());
    int32_t acknowledges = 0, resends = 0;
    std::string ackedAnswers;                // 'T' TRANSFERIDs of acknowledge2 blocks
    std::vector<std::string> filesToDelete;  // removed once committed

    if (resumed) {
        for (int64_t offset : resumed->RelationOffsets) {
            package.SetPosition(offset);
            apply.MapRelation(ReadRelationBlock(package));
        }
        package.SetPosition(resumed->PackageOffset);
    }
    const int64_t t0 = GetTickMs();
    try {
        for (int kind = PeekBlockKind(package); kind >= 0; kind = PeekBlockKind(package)) {
            if (OfflineStopDue()) {
                // What is done so far is committed and noted for the next run.
                apply.CommitBatch();
                throw EMirrovanError("Processing of the package was stopped", 1);
            }
            DoUpdateStatus(static_cast<uint32_t>(GetTickMs() - t0), static_cast<uint32_t>(apply.Records()));
            switch (kind) {
                case kBlockRelation:
                    resume.Relation(package.Position());
                    apply.MapRelation(ReadRelationBlock(package));
                    break;
                case kBlockRecord: {
                    resume.Record(package.Position());
                    const TRecordBlock block = ReadRecordBlock(package);
                    try {
                        apply.Record(header, block);
                    } catch (const EApplyAborted&) {
                        throw;
                    } catch (const std::exception& e) {
                        apply.LogRecordError(block.RelationId, block.ReplType, block.SeqId, e);
                        throw;
                    }
                    apply.RecordDone();
                    break;
                }
                case kBlockAck2: {
                    resume.OtherBlock();
                    const TAck2Block block = ReadAck2Block(package);
                    // The source has taken the answer of that package in (an
                    // answer without acknowledge1 answers no package: 0).
                    if (block.TransferId != 0)
                        PruneAppliedPackage(Self(), database, prefix, schemaId, groupId, dbId, block.TransferId);
                    ExecSQL(database,
                            Format("UPDATE {} SET TRANSFERID_ACK={},STAMP_REC={},STAMP_PROC={} WHERE "
                                   "SCHEMAID={} AND STATUS='T' AND TRANSFERID={} AND GROUPID={} AND DBID={}",
                                   transferTable, header.TransferId, StampToSQL(block.StampRec),
                                   StampToSQL(block.StampProc), schemaId, block.TransferIdAck, groupId, dbId));
                    ackedAnswers += (ackedAnswers.empty() ? "" : ",") + IntToStr(block.TransferIdAck);
                    filesToDelete.push_back(
                        dir + GetPackageName(schemaId, kPackageTarget, groupId, sourceDBId, dbId, block.TransferIdAck));
                    ExecSQL(database, Format("UPDATE {} SET STAMP_SENT={} WHERE SCHEMAID={} AND STATUS='S' AND "
                                             "TRANSFERID={} AND GROUPID={} AND DBID={}",
                                             transferTable, StampToSQL(block.StampSent), schemaId, block.TransferId,
                                             groupId, dbId));
                    ++acknowledges;
                    break;
                }
                case kBlockResend: {
                    resume.OtherBlock();
                    const TResendBlock block = ReadResendBlock(package);
                    TakeResendBlock(link, kPackageTarget, block, [&] {
                        filesToDelete.push_back(dir + GetPackageName(schemaId, kPackageTarget, groupId, sourceDBId,
                                                                     dbId, block.TransferId));
                    });
                    ++resends;
                    break;
                }
                default:
                    RaiseBadPackage();
            }
            ProcessPendingSync();
        }
        apply.CommitBatch();
    } catch (...) {
        apply.End(true);
        std::exception_ptr error = std::current_exception();
        try {
            std::rethrow_exception(error);
        } catch (const EApplyAborted& aborted) {
            error = aborted.Error;
        } catch (...) {
        }
        std::rethrow_exception(error);
    }

    if (apply.Items() > 0) {
        ack1.ItemCount = apply.Items();
        answer.SetPosition(ack1Position);
        WriteAck1Block(answer, ack1);
        answer.Seek(0, TSeekOrigin::End);
    }
    apply.End(false);
    // A record that can never be carried: the run has failed.
    runFaults_ += apply.Uncarried();
    LogRepl(0, Format("Processed: total: {}, {} REPL$LOG, {} REPL$MAN record(s), received {} acknowledge(s), {} "
                      "resend(s)",
                      apply.Records(), apply.Applied(), apply.Failures(), acknowledges, resends));

    // Acknowledge3: every answer the source has not confirmed yet, and those
    // it confirmed in this package.
    int32_t ack3Count = 0;
    {
        auto sql = DefaultStatement(
            database, Format("SELECT TRANSFERID,STAMP_SENT FROM {} WHERE STATUS='T' AND (TRANSFERID_ACK IS NULL OR "
                             "TRANSFERID IN ({})) AND SCHEMAID={} AND GROUPID={} AND DBID={}",
                             transferTable, ackedAnswers.empty() ? "0" : ackedAnswers, schemaId, groupId, dbId));
        SQLExecQuery(*sql);
        while (!sql->Eof() && !StopRequested()) {
            TAck3Block block;
            block.TransferId = ColumnInt(sql->FieldByName("TRANSFERID"));
            block.StampSent = ColumnStamp(sql->FieldByName("STAMP_SENT"));
            WriteAck3Block(answer, block);
            ++ack3Count;
            SQLNext(*sql);
        }
        SQLClose(*sql, false);
    }
    LogRepl(0, Format("Prepared: {} acknowledge(s)", ack3Count));

    // Resend: data packages received here more than once, and those that
    // wait for a predecessor the target has not received.
    const int32_t resendCount = WriteResendBlocks(link, kPackageSource, answer, {});
    LogRepl(0, Format("Prepared: {} reacknowledge(s)", resendCount));

    int32_t answerId = 0;
    EnsureTransferId(database, answerId, prefix);
    if (answerId == 0) throw EMirrovanError(Format("Generator \"{}GEN_TRANSFERID\" does not exist", prefix), 1);
    answerHeader.TransferId = answerId;
    FinishPackage(answer, answerStart, answerHeader);
    ExecSQL(database, Format("INSERT INTO {}(TRANSFERID,STATUS,SCHEMAID,GROUPID,DBID,STAMP) "
                             "VALUES ({},'T',{},{},{},{})",
                             transferTable, answerId, schemaId, groupId, dbId, DateTimeToSQL(procStamp)));
    if (finish) finish(answerId);
    transaction.Commit();
    for (const std::string& file : filesToDelete) DeletePackageFile(file);
    resume.Drop();
    return answerId;
}

}  // namespace mirro
