// TMirrovan::ApplySourcePackage: a data package ('S') applied to its target
// and answered ('T').
//
// A record the target already holds (an earlier apply of this package was
// interrupted after the record's commit) is not applied again and is
// answered as applied; the target's entries of the package's records go once
// the source confirms the answer (acknowledge2, AppliedRecord.h).
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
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
#include "engine/RunStatistics.h"
#include "engine/MirrovanError.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/offline/PackageRelations.h"
#include "engine/offline/PackageRemap.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/targets/AppliedRecord.h"
#include "engine/targets/ReplTarget.h"
#include "engine/ServerGuards.h"

namespace mirro {

namespace {

struct TApplyCounters {
    int32_t records = 0, applied = 0, failures = 0, acknowledges = 0, resends = 0;
    int32_t items = 0;
    int32_t attempts[3] = {0, 0, 0};  // insert, update, delete
    int32_t successes[3] = {0, 0, 0};
};

// A deferred record's error that ends the apply (logged where the record
// failed); what it carries is the error the apply ends with.
struct EDeferredAbort {
    std::exception_ptr Error;
};

int ActionIndex(char replType) {
    switch (replType) {
        case 'I': return 0;
        case 'U': return 1;
        case 'D': return 2;
        default: return -1;
    }
}

}  // namespace

int32_t TMirrovan::ApplySourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                      int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& package,
                                      TStream& answer, const std::string& dir, TDateTime stampRec, uint16_t options,
                                      TDateTime& procStamp, const TPackageFinish& finish) {
    procStamp = Now();
    const TPackageHeader header = ReadPackageHeader(package);
    CheckPackageMagic(header);
    if (header.SchemaId != schemaId || header.GroupId != groupId || header.SourceDBId != sourceDBId ||
        header.TargetDBId != dbId || header.Status != kPackageSource)
        RaiseBadPackage();
    CheckPackageCrc(header, package);

    TPackageHeader answerHeader;
    WritePackageHeader(answerHeader, kPackageVersion);
    answerHeader.SchemaId = schemaId;
    answerHeader.SourceDBId = sourceDBId;
    answerHeader.TargetDBId = dbId;
    answerHeader.GroupId = groupId;
    answerHeader.Stamp = EncodeBcdStamp(procStamp);
    answerHeader.Status = kPackageTarget;
    const int64_t answerStart = answer.Position();

    TDefaultTransactionScope transaction(*this, database);
    const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");
    ClearCache();

    StorePackageHeader(answer, answerHeader);
    const int64_t ack1Position = answer.Position();
    TAck1Block ack1;
    ack1.TransferId = header.TransferId;
    ack1.StampRec = EncodeBcdStamp(stampRec);
    ack1.StampProc = EncodeBcdStamp(procStamp);
    WriteAck1Block(answer, ack1);

    for (const char* word : {kCfgRelations, kCfgSchemata})
        ExecSQL(CfgDatabase(), Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_MSEC=0,S_ERROR=0,"
                                      "S_CONFLICT=0 WHERE S_KEEP='N' AND SCHEMAID={}",
                                      ConfigTableName(word), schemaId));

    TApplyCounters c;
    std::unique_ptr<TReplTargetDatabase> target;
    std::string targetName;
    bool targetTried = false;
    std::string ackedAnswers;                // 'T' TRANSFERIDs of acknowledge2 blocks
    std::vector<std::string> filesToDelete;  // removed once committed

    auto writeItem = [&](bool failed, int32_t seqId, const std::string& text, TMemoryStream* conflict) {
        WriteResultItem(answer, failed, seqId, text, conflict == nullptr ? std::string() : conflict->DataString());
        ++c.items;
    };

    // RELATIONS and SCHEMATA statistics, written every kStatisticsEvery
    // records and at the end (also when the apply fails).
    constexpr int32_t kStatisticsEvery = 1000;
    TRunStatistics statistics(*this);

    // The target applies the records in batches of BatchSize, each in one
    // transaction that also enters the batch's records in the target's
    // APPLIED table with this package. A batch the target lost (its
    // transaction was rolled back) leaves the package for the next run,
    // which applies what was lost and answers what was committed as held.
    const int32_t batchSize = std::max(1, BatchSize);
    int32_t inBatch = 0;  // records handed to the target since its last commit

    // Records the target took (it may defer their statements: ReplTarget.h)
    // are answered once those statements ran, in their order; a record that
    // failed there is answered, counted and logged as it would have been at
    // its turn. Run before any other line or answer and before each commit.
    struct TTakenRecord {
        int32_t SeqId = 0;
        int32_t RelationId = 0;
        char ReplType = ' ';
        TRunStatistics::TColumn Column = TRunStatistics::kNone;
        int64_t Msec = 0;
    };
    std::vector<TTakenRecord> taken;
    std::function<void()> commitBatch;  // below
    // The line of a record whose error ends the apply. A lost connection is
    // logged once, by whoever ends the work for it.
    auto logRecordError = [&](int32_t relationId, char replType, int32_t seqId, const std::exception& e) {
        if (IsConnectionLost(e, nullptr)) return;
        LogDB(3, Format("{} {} #{}: {}",
                        Cache.GetValue(Format("RD_{}_{}_{}_RelationName", schemaId, groupId, relationId)), replType,
                        seqId, e.what()));
    };
    auto answerTaken = [&] {
        std::vector<TDeferredFailure> failures;
        if (target)
            while (std::optional<TDeferredFailure> failure = target->RunDeferred()) failures.push_back(*failure);
        const std::vector<TTakenRecord> records = std::move(taken);
        taken.clear();
        size_t nextFailure = 0;
        for (const TTakenRecord& r : records) {
            if (nextFailure == failures.size() || failures[nextFailure].SeqId != r.SeqId) {
                writeItem(false, r.SeqId, std::string(), nullptr);
                ++c.applied;
                statistics.Add(schemaId, groupId, r.RelationId, r.Column, r.Msec);
                continue;
            }
            const int action = ActionIndex(r.ReplType);
            if (action >= 0) --c.successes[action];
            try {
                std::rethrow_exception(failures[nextFailure++].Error);
            } catch (const EMirrovanError& e) {
                std::string errorText;
                bool failed = false;
                if (e.Code() != 0) {
                    errorText = e.what();
                    failed = true;
                    ++c.failures;
                }
                LogDB(3, e.what());
                try {
                    commitBatch();
                } catch (const std::exception& e2) {
                    logRecordError(r.RelationId, r.ReplType, r.SeqId, e2);
                    throw EDeferredAbort{std::current_exception()};
                }
                writeItem(failed, r.SeqId, errorText, nullptr);
                if (!failed) ++c.applied;
                statistics.Add(schemaId, groupId, r.RelationId,
                               e.Code() == 1 ? TRunStatistics::kConflict : TRunStatistics::kError, r.Msec);
            } catch (const std::exception& e) {
                // The records after it were never applied: the apply ends.
                if (target && IsConnectionLost(e, target->TargetConnection())) target.reset();
                logRecordError(r.RelationId, r.ReplType, r.SeqId, e);
                throw EDeferredAbort{std::current_exception()};
            }
        }
    };
    commitBatch = [&] {
        answerTaken();
        if (inBatch == 0 || !target) return;
        inBatch = 0;
        bool committed = false;
        try {
            committed = target->CommitBatch();
        } catch (const std::exception& e) {
            if (IsConnectionLost(e, target->TargetConnection())) target.reset();
            throw;
        }
        if (!committed)
            throw EMirrovanError(Format("Target \"{}\" rolled back the changes of the current batch: the package is "
                                        "left for the next run",
                                        targetName),
                                 1);
    };
    // The relation definitions and remaps, read once per relation (again
    // after a relation block).
    TPackageRelations relations(*this);
    auto applyRecord = [&](const TRecordBlock& block) {
        TPackageRelations::TRelation& relation = relations.Find(schemaId, groupId, block.RelationId);
        const std::string& prefixP = relation.Prefix;
        if (!relation.Defined) {
            answerTaken();
            SkipRecordValues(package, block);
            LogDB(3, Format("Relation {} not defined in database", block.RelationId));
            writeItem(true, block.SeqId, std::string(), nullptr);
            ++c.failures;
            return;
        }
        if (!relations.Mapped(relation)) {
            answerTaken();
            SkipRecordValues(package, block);
            LogDB(3, Format("Relation {} not defined in package", block.RelationId));
            writeItem(true, block.SeqId, std::string(), nullptr);
            ++c.failures;
            return;
        }
        const TPackageRemap& remap = relations.Remap(relation);
        TReplLogRecord_Offline rec(*this);
        rec.OldKey = remap.KeyValues(block.OldKey, 1, block.Separator);
        rec.NewKey = remap.KeyValues(block.NewKey, 1, block.Separator);
        rec.ThirdKey = remap.KeyValues(block.ThirdKey, 2, block.Separator);
        rec.OldKeyParts = KeyTextParts(block.OldKey, block.Separator);
        rec.NewKeyParts = KeyTextParts(block.NewKey, block.Separator);
        if (block.HasFieldData()) {
            remap.CopyValues(rec.NewValues, 2, package, block.Utf8());
            remap.CopyValues(rec.OldValues, 2, package, block.Utf8());
        }
        if (block.HasRowData()) remap.CopyValues(rec.RecordValues, 0, package, block.Utf8());

        if (!targetTried) {
            targetTried = true;
            std::string targetPrefix;
            target = CreateTargetDatabase(schemaId, groupId, "DBID", dbId, targetName, targetPrefix);
            if (target) {
                target->SetPackage(header.TransferId);
                target->Batched = true;
                target->DeferStatements = true;
            }
            if (!target)
                throw EMirrovanError(Format("Target database does not exist, SchemaId: {}, GroupId: {}, DBId: {}",
                                            schemaId, groupId, dbId),
                                     1);
        }
        if (!target) throw EMirrovanError("Target database is not available", 1);

        const int dialect = target->GetSQLDialect();
        rec.CacheKey = prefixP;
        rec.FieldDefs = relations.Defs(relation, dialect);
        rec.LoadPackageRecord(header, block);
        rec.FieldDefs.KeyValueConditions(dialect, dialect, rec.NewKey, rec.OldKey, rec.ReplType);
        const int action = ActionIndex(rec.ReplType);
        if (action >= 0) ++c.attempts[action];
        const int64_t t1 = GetTickMs();
        TMemoryStream conflict;
        int32_t unused = 0;
        ++inBatch;
        TRunStatistics::TColumn column = TRunStatistics::kNone;
        std::string errorText;
        bool failed = false;
        bool tookIt = false;
        try {
            if (target->HoldsChange(rec.SeqId)) {
                answerTaken();
                LogDB(0, Format("Target \"{}\" holds change #{} already: it is answered as applied", targetName,
                                rec.SeqId));
            } else {
                for (;;) {
                    try {
                        target->ApplyLogRecord(rec, options, conflict, unused);
                        break;
                    } catch (const EDeferredChangesFailed&) {
                        // Earlier records failed first.
                        answerTaken();
                    }
                }
                tookIt = true;
            }
            static const TRunStatistics::TColumn kColumns[] = {TRunStatistics::kInsert, TRunStatistics::kUpdate,
                                                               TRunStatistics::kDelete};
            if (action >= 0) {
                column = kColumns[action];
                ++c.successes[action];
            }
        } catch (const EMirrovanError& e) {
            answerTaken();
            column = e.Code() == 1 ? TRunStatistics::kConflict : TRunStatistics::kError;
            if (e.Code() != 0) {
                errorText = e.what();
                failed = true;
                ++c.failures;
            }
            LogDB(3, e.what());
            // A change that fails undoes only its own work, unless the target
            // had to roll the whole batch back: that is known by committing
            // what the batch holds now.
            commitBatch();
        } catch (const std::exception& e) {
            // A lost connection or an error the target does not classify:
            // the record cannot be answered, so the whole package is left
            // for the next run.
            answerTaken();
            if (target && IsConnectionLost(e, target->TargetConnection())) target.reset();
            throw;
        }
        if (tookIt) {
            taken.push_back({rec.SeqId, rec.RelationId, rec.ReplType, column, std::llabs(GetTickMs() - t1)});
            return;
        }
        writeItem(failed, rec.SeqId, errorText, &conflict);
        if (!failed) ++c.applied;

        statistics.Add(schemaId, groupId, rec.RelationId, column, std::llabs(GetTickMs() - t1));
    };

    auto logTargetTotals = [&] {
        if (targetTried)
            LogRepl(0, Format("DB: \"{}\" I: {}/{}  U: {}/{}  D: {}/{}", targetName, c.successes[0], c.attempts[0],
                              c.successes[1], c.attempts[1], c.successes[2], c.attempts[2]));
    };

    const int64_t t0 = GetTickMs();
    try {
        for (int kind = PeekBlockKind(package); kind >= 0; kind = PeekBlockKind(package)) {
            if (StopRequested()) throw EMirrovanError("Processing of the package was stopped", 1);
            DoUpdateStatus(static_cast<uint32_t>(GetTickMs() - t0), static_cast<uint32_t>(c.records));
            switch (kind) {
                case kBlockRelation: {
                    const TRelationBlock block = ReadRelationBlock(package);
                    // Mapping changes the relation's cache entries.
                    relations.Forget();
                    std::string prefixP;
                    if (CacheRelationDefs(schemaId, groupId, block.RelationId, prefixP))
                        MapPackageRelation(prefixP, block.Name, block.RelationId, block.Fields);
                    break;
                }
                case kBlockRecord: {
                    const TRecordBlock block = ReadRecordBlock(package);
                    // A record that gets no result item would stay pending at
                    // the source for good: any error that leaves the record
                    // unanswered aborts the apply, and the package is taken
                    // again by the next run.
                    try {
                        applyRecord(block);
                    } catch (const std::exception& e) {
                        logRecordError(block.RelationId, block.ReplType, block.SeqId, e);
                        throw;
                    }
                    ++c.records;
                    if (inBatch >= batchSize) {
                        commitBatch();
                        if (statistics.Pending() >= kStatisticsEvery) statistics.Flush();
                    }
                    break;
                }
                case kBlockAck2: {
                    const TAck2Block block = ReadAck2Block(package);
                    // The source has taken the answer of that package in.
                    PruneAppliedPackage(*this, database, prefix, schemaId, groupId, dbId, block.TransferId);
                    ExecSQL(database, Format("UPDATE {} SET TRANSFERID_ACK={},STAMP_REC={},STAMP_PROC={} WHERE "
                                             "SCHEMAID={} AND STATUS='T' AND TRANSFERID={} AND GROUPID={} AND DBID={}",
                                             transferTable, header.TransferId, StampToSQL(block.StampRec),
                                             StampToSQL(block.StampProc), schemaId, block.TransferIdAck, groupId,
                                             dbId));
                    ackedAnswers += (ackedAnswers.empty() ? "" : ",") + IntToStr(block.TransferIdAck);
                    filesToDelete.push_back(
                        dir + GetPackageName(schemaId, kPackageTarget, groupId, sourceDBId, dbId, block.TransferIdAck));
                    ExecSQL(database, Format("UPDATE {} SET STAMP_SENT={} WHERE SCHEMAID={} AND STATUS='S' AND "
                                             "TRANSFERID={} AND GROUPID={} AND DBID={}",
                                             transferTable, StampToSQL(block.StampSent), schemaId, block.TransferId,
                                             groupId, dbId));
                    ++c.acknowledges;
                    break;
                }
                case kBlockResend: {
                    const TResendBlock block = ReadResendBlock(package);
                    ExecSQL(database, Format("UPDATE {} SET STAMP_REC={},STAMP_PROC={},TRANSFERID_ACK={} WHERE "
                                             "SCHEMAID={} AND STATUS='T' AND TRANSFERID={} AND GROUPID={} AND DBID={}",
                                             transferTable, StampToSQL(block.StampRec), StampToSQL(block.StampProc),
                                             IntToSQLText(block.TransferIdAck), schemaId, block.TransferId, groupId,
                                             dbId));
                    if (DecodeBcdStamp(block.StampRec) > 0)
                        filesToDelete.push_back(dir + GetPackageName(schemaId, kPackageTarget, groupId, sourceDBId,
                                                                     dbId, block.TransferId));
                    ++c.resends;
                    break;
                }
                default: RaiseBadPackage();
            }
            ProcessPendingSync();
        }
        commitBatch();
    } catch (...) {
        // What the target applied so far is kept (it records it); the rerun
        // of the package answers it as held.
        if (target) {
            try {
                target->CommitBatch();
            } catch (...) {
            }
        }
        try {
            statistics.Flush();
        } catch (...) {
            // the apply's own error is the one to report
        }
        target.reset();
        logTargetTotals();
        std::exception_ptr error = std::current_exception();
        try {
            std::rethrow_exception(error);
        } catch (const EDeferredAbort& abort) {
            error = abort.Error;
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    statistics.Flush();

    if (c.items > 0) {
        ack1.ItemCount = c.items;
        answer.SetPosition(ack1Position);
        WriteAck1Block(answer, ack1);
        answer.Seek(0, TSeekOrigin::End);
    }
    target.reset();
    logTargetTotals();
    LogRepl(0, Format("Processed: total: {}, {} REPL$LOG, {} REPL$MAN record(s), received {} acknowledge(s), {} "
                      "resend(s)",
                      c.records, c.applied, c.failures, c.acknowledges, c.resends));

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

    // Resend: data packages received here more than once.
    int32_t resendCount = 0;
    {
        auto sql = DefaultStatement(database, Format("SELECT * FROM {} T WHERE T.STATUS='S' AND T.SCHEMAID={} AND "
                                                     "T.GROUPID={} AND T.DBID={} AND RESEND_FLAG='Y'",
                                                     transferTable, schemaId, groupId, dbId));
        SQLExecQuery(*sql);
        std::vector<int32_t> flagged;
        while (!sql->Eof() && !StopRequested()) {
            TResendBlock block;
            block.TransferId = ColumnInt(sql->FieldByName("TRANSFERID"));
            block.TransferIdAck = ColumnInt(sql->FieldByName("TRANSFERID_ACK"));
            block.StampRec = ColumnStamp(sql->FieldByName("STAMP_REC"));
            block.StampProc = ColumnStamp(sql->FieldByName("STAMP_PROC"));
            WriteResendBlock(answer, block);
            flagged.push_back(block.TransferId);
            ++resendCount;
            SQLNext(*sql);
        }
        SQLClose(*sql, false);
        for (int32_t id : flagged)
            ExecSQL(database, Format("UPDATE {} SET RESEND_FLAG='N' WHERE SCHEMAID={} AND STATUS='S' AND "
                                     "TRANSFERID={} AND GROUPID={} AND DBID={}",
                                     transferTable, schemaId, id, groupId, dbId));
    }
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
    return answerId;
}

}  // namespace mirro
