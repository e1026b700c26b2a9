// TMirrovan::ReplicateOnline: the pending changes of a database's log applied
// over live connections to the targets of their groups. How a change
// travels:
//
// 1. Read. The source reader (SourceReader.h) yields the log rows of the
//    run's schemas and groups in the log's order, in one read-only snapshot:
//    a change that commits while the run reads is the next run's, so none is
//    passed over, and each target gets its changes in SEQID order. In
//    online-target mode (options bit 4) the log is a target's own, read in
//    stamp order. A short blob comes carried in the row that holds it (the
//    field rows' DATA_S, CarriedBlobs.h), so reading it costs no round trip
//    of its own; the target's statements send short blobs inside their
//    messages (TIBSQL::InlineBlobs) for the same reason.
// 2. Serve. A row goes to the target of every bit still set in its DBMASK
//    (Serve). A target is created on the first row that needs it and kept
//    for the run; before the run reads, it locks every target it may serve
//    (TRunLock, in the source database): a target another run serves is
//    skipped with a log line. The change is handed to the target's apply
//    unit (TargetApply.h), which applies it within the target's open batch,
//    holding the statement of a plain change to be sent with the next ones,
//    and answers an outcome (ChangeOutcome.h). A change the target already
//    holds (an earlier run applied it and was interrupted before the source
//    heard of it) is not applied again: only its bit is retired.
// 3. Outcomes. Every outcome is taken in one place (Consume):
//      Applied, Held             retired as served (LOG_DELETE action 0);
//                                S_INSERT, S_UPDATE or S_DELETE
//      Failed (EMirrovanError:   retired as served, or moved to the source's
//      conflicts, classified     manual log with the error text and the
//      database errors, values   conflict record (action 2) with report to
//      that cannot be read or    source (options bit 1) or when it cannot
//      converted)                be carried at all (which fails the run);
//                                S_CONFLICT (code 1) or S_ERROR; the
//                                message on DBLog channel 3
//      Kept (any other error:    logged on channel 3; the row keeps the bit
//      lost connection, lock     for the next run, and the target stops
//      conflicts, script file    there (StopTarget): none of its later
//      errors, source reads,     changes is applied before this one; unless
//      set-up errors of the      it stopped at a lock conflict, the run has
//      target)                   failed, as when a target cannot be
//                                connected
//    The lines come in the order of the changes: before the run writes a
//    line about a change, every target sends what it holds (SendAllHeld), so
//    that the outcomes of the held changes come first.
// 4. Commit. A target's batch (BatchSize changes; one change for a target
//    that keeps no record of what it holds) is committed by its unit
//    (CommitBatch), with the batch's entries in the target's APPLIED table;
//    a batch the target lost keeps its bits: the next run applies those
//    changes.
// 5. Retire. The source retires a committed batch (OnlineRetirement.cpp),
//    on a second connection while the run applies the next batch where it
//    can; the source hears of the batches in the order of their commits. A
//    change the source cannot retire keeps its bits (the target holds it,
//    so the next run only retires it) and stops its target.
//
// Statistics go to RELATIONS and SCHEMATA of the configuration database,
// added up in memory and written every kStatisticsEvery changes and at the
// end; a summary per schema, group and target is written to ReplLog at the
// end, also when the run fails.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/Clocks.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/apply/TargetApply.h"
#include "engine/online/OnlineRun.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/targets/ChangeWork.h"
#include "engine/targets/ReplTarget.h"
#include "engine/targets/TargetErrors.h"

namespace mirro {

namespace {

// Handled changes after which the statistics counted so far are written.
constexpr int32_t kStatisticsEvery = 1000;

int64_t Since(int64_t start) { return std::llabs(GetTickMs() - start); }

}  // namespace

void TMirrovanReplication::ReplicateOnline(TIBDatabase& database, const std::string& objPrefix,
                                           const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                                           const TIntegerOpenArray& tgtDBIds, uint16_t options) {
    runFaults_ = 0;
    if ((options & kReplOnlineTarget) != 0 && tgtDBIds.size() != 1)
        throw EMirrovanError(Format("Bad {} value", "TgtDBIds"), 0);
    if (schemaIds.size() == 1 && schemaIds[0] == 0) throw EMirrovanError(Format("Bad {} value", "SchemaIds"), 0);
    TOnlineRun run(Self(), database, objPrefix, schemaIds, groupIds, tgtDBIds, options);
    run.Run(runFaults_);
}

TOnlineRun::TOnlineRun(TMirrovan& replicator, TIBDatabase& database, std::string prefix,
                       const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                       const TIntegerOpenArray& tgtDBIds, uint16_t options)
    : m_(replicator),
      database_(database),
      prefix_(std::move(prefix)),
      schemaIds_(schemaIds),
      groupIds_(groupIds),
      tgtDBIds_(tgtDBIds),
      options_(options),
      runLock_(replicator, database, prefix_),
      readTransaction_(&database),
      statistics_(replicator),
      servedHere_(database, prefix_, TLogRetirement::TForm::Served),
      background_(database, prefix_) {
    readTransaction_.Params().Assign({"read", "concurrency"});
    TLogScope scope;
    scope.SchemaIds = schemaIds;
    scope.GroupIds = groupIds;
    scope.WithoutBits = true;
    reader_ = std::make_unique<TSourceReader>(m_, database, readTransaction_, prefix_, scope,
                                              (options & kReplOnlineTarget) != 0);
}

TOnlineRun::~TOnlineRun() = default;

void TOnlineRun::Run(int32_t& faults) {
    bool complete = false;  // the cursor reached the end of the snapshot
    try {
        LockTargets();
        if (!locked_.empty()) background_.Connect();
        m_.StartTransaction(readTransaction_);
        reader_->Open();

        const std::string schemaCondition = IdListCondition(schemaIds_, "SCHEMAID", " AND ");
        for (const char* word : {kCfgRelations, kCfgSchemata})
            m_.ExecSQL(m_.CfgDatabase(),
                       Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_MSEC=0,S_ERROR=0,S_CONFLICT=0 "
                              "WHERE S_KEEP='N'",
                              m_.ConfigTableName(word)) +
                           schemaCondition);

        uint32_t count = 0;
        const int64_t start = GetTickMs();
        auto elapsed = [&] { return static_cast<uint32_t>(Since(start)); };
        m_.DoUpdateStatus(elapsed(), count);

        while (!reader_->Eof() && !m_.StopRequested()) {
            m_.ProcessPendingSync();
            const TLogRowKey key = reader_->Key();
            const int32_t rowMask = reader_->DBMask();
            TOnlineGroup& group = GroupOf(key);
            for (TOnlineTarget& target : group.Targets) {
                if (m_.StopRequested()) break;
                if (target.DBId == 0 || target.Halted || (rowMask & target.Bit) == 0) continue;
                Serve(target, key);
                m_.ProcessPendingSync();
            }
            if (statistics_.Pending() >= kStatisticsEvery) statistics_.Flush();
            reader_->Next();
            ++count;
            m_.DoUpdateStatus(elapsed(), count);
        }
        ForEachTarget([&](TOnlineTarget& target) { CommitBatch(target); });
        CollectRetirement();
        complete = reader_->Eof();
    } catch (...) {
        faults = faults_;
        Finish(complete, true);
        throw;
    }
    faults = faults_;
    Finish(complete, false);
}

TReplLogRecord_Online& TOnlineRun::RecordOf(int dialect) {
    std::unique_ptr<TReplLogRecord_Online>& record = records_[static_cast<size_t>(std::clamp(dialect, 1, 3) - 1)];
    if (!record) record = std::make_unique<TReplLogRecord_Online>(m_);
    return *record;
}

// One change to one target: its outcome is taken by Consume.
void TOnlineRun::Serve(TOnlineTarget& target, const TLogRowKey& key) {
    TReplLogRecord_Online* rec = nullptr;
    bool handed = false;  // counted as handed to the target
    // Every target sends what it holds before a line about the change; the
    // change is withdrawn (false) when its target stopped meanwhile: it
    // never reached the target.
    auto sendAllHeld = [&] {
        const bool stopped = target.Stopped();
        SendAllHeld();
        if (stopped || !target.Stopped()) return true;
        if (handed) target.CountHanded(rec->ReplType, -1);
        return false;
    };
    std::optional<TChangeOutcome> outcome;
    std::string line;  // the run's own line about the change
    int lineChannel = 0;
    try {
        // The target, created on its first row.
        if (!target.Unit) {
            if (target.Tried) return;
            SendAllHeld();
            target.Tried = true;
            std::string prefix;
            std::unique_ptr<TReplTargetDatabase> created;
            try {
                created = m_.CreateTargetDatabase(key.SchemaId, key.GroupId, "DBMASK", target.Bit, target.Name, prefix);
            } catch (const std::exception& e) {
                // A target that cannot be connected keeps its changes, and
                // the run has failed.
                if (!RunLost(e)) ++faults_;
                throw;
            }
            if (!created) return;
            target.Unit = std::make_unique<TTargetApply>(m_, std::move(created), options_, true);
        }
        TTargetApply& unit = *target.Unit;
        const int targetDialect = unit.Target().GetSQLDialect();

        // The record of the target's dialect, reused for the same row (a
        // target before may have changed its action by mangling).
        rec = &RecordOf(targetDialect);
        if (rec->SeqId == key.SeqId && rec->SchemaId == key.SchemaId) {
            const std::string type = reader_->ReplType();
            rec->ReplType = type.empty() ? ' ' : type[0];
        } else {
            reader_->Load(*rec);
        }
        target.CountHanded(rec->ReplType, 1);
        handed = true;

        const TChangeTicket change{key.SeqId, rec->RelationId, rec->ReplType, reader_->RelationName(), GetTickMs()};
        try {
            std::string prefix;
            if (unit.Holds(key.SeqId)) {
                outcome = TChangeOutcome::HeldAlready(change);
                line =
                    Format("Target \"{}\" holds change #{} already: only its bit is cleared", target.Name, key.SeqId);
            } else if (m_.CacheRelationDefs(key.SchemaId, key.GroupId, rec->RelationId, prefix)) {
                if (prefix != rec->CacheKey) {
                    rec->FieldDefs = TReplFieldDefs();
                    rec->CacheKey = prefix;
                    rec->FieldDefs.Load(prefix, m_.Cache, targetDialect);
                }
                TReplFieldDefs& defs = rec->FieldDefs;
                defs.KeyValueConditions(database_.SQLDialect(), targetDialect, rec->NewKey, rec->OldKey, rec->ReplType);
                if (defs.SourceKeyCondition.empty())
                    throw EMirrovanError(Format("No primary key for \"{}\"", defs.RelationName), 2);
                // The values are read when the target first asks for one.
                reader_->Attach(*rec, ReadsCurrentRow(*rec, options_));
                bool withdrawn = false;
                try {
                    if (unit.SendsHeldFirst(*rec)) {
                        TakeHeld(target, unit.SendHeld());
                        if (target.Stopped()) {
                            target.CountHanded(rec->ReplType, -1);
                            withdrawn = true;
                        }
                    }
                    if (!withdrawn) outcome = unit.Apply(*rec, change, target.Committed);
                } catch (...) {
                    reader_->Release(*rec);
                    throw;
                }
                reader_->Release(*rec);
                if (withdrawn) return;
            } else {
                // Served without work.
                outcome = TChangeOutcome::HeldAlready(change);
                line = Format(
                    "Relation #{} of schema {}, group {} is not configured: log row #{} (\"{}\") is "
                    "dropped for target \"{}\"",
                    rec->RelationId, key.SchemaId, key.GroupId, key.SeqId, change.RelationName, target.Name);
                lineChannel = 3;
            }
        } catch (const std::exception&) {
            outcome = TChangeOutcome::Classify(change, std::current_exception(), m_.Now(), std::string(),
                                               Since(change.Start));
            outcome->Letter = rec->ReplType;
        }
    } catch (const EMirrovanError& e) {
        if (!sendAllHeld()) return;
        m_.LogRepl(3, e.what());
        StopTarget(target, key.SeqId);
        CommitBatch(target);
        return;
    } catch (const std::exception& e) {
        // A source or configuration database that is gone ends the run;
        // anything else only this target's part of it.
        if (RunLost(e)) throw;
        if (!sendAllHeld()) return;
        m_.LogDB(3, Format("{} {} #{}: {}", reader_->RelationName(), rec != nullptr ? rec->ReplType : ' ', key.SeqId,
                           e.what()));
        StopTarget(target, key.SeqId);
        CommitBatch(target);
        return;
    }
    // None: the change waits for the held statements.
    if (outcome) {
        // A line comes: the held changes' lines first.
        if (outcome->Kind != TChangeOutcome::TKind::Applied && !sendAllHeld()) return;
        if (!line.empty()) m_.LogDB(lineChannel, line);
        if (outcome->Kind == TChangeOutcome::TKind::Held) outcome->Msec = Since(outcome->Change.Start);
        Consume(target, *outcome);
    }
    const size_t batchLimit =
        target.Unit && target.Unit->KeepsAppliedRecord() ? static_cast<size_t>(std::max(1, m_.BatchSize)) : 1;
    const size_t open = target.Retiring.size() + (target.Unit ? target.Unit->Waiting() : 0);
    if (open >= batchLimit || target.Stopped()) CommitBatch(target);
}

// The one place the outcome of a change is taken: its counters, its line, its
// retirement with the target's batch, and whether the target stops.
void TOnlineRun::Consume(TOnlineTarget& target, const TChangeOutcome& outcome) {
    const TChangeTicket& change = outcome.Change;
    switch (outcome.Kind) {
        case TChangeOutcome::TKind::Withdrawn:
            target.CountHanded(change.Letter, -1);
            return;
        case TChangeOutcome::TKind::Kept:
            try {
                std::rethrow_exception(outcome.Error);
            } catch (const std::exception& e) {
                if (RunLost(e)) throw;
                // The target stops for a reason other than a lock conflict
                // (its connection is gone, its set-up needs a repair, a
                // source read failed, ...): the run has failed.
                if (target.Unit && IsConnectionLost(e, target.Unit->Connection()))
                    DropTarget(target);
                else if (!IsTransientTargetError(e))
                    ++faults_;
                m_.LogDB(3, Format("{} {} #{}: {}", change.RelationName, outcome.Letter, change.SeqId, e.what()));
            }
            StopTarget(target, change.SeqId);
            return;
        default:
            break;
    }
    TRetirement r;
    r.SeqId = change.SeqId;
    r.RelationId = change.RelationId;
    r.Letter = outcome.Letter;
    r.HandedLetter = change.Letter;
    r.RelationName = change.RelationName;
    r.StatColumn = outcome.Column;
    r.Conflict = outcome.Conflict;
    r.Msec = outcome.Msec;
    if (outcome.Kind == TChangeOutcome::TKind::Failed) {
        if (outcome.Code != 0 && ((options_ & kReplReportToSource) != 0 || outcome.ToManualLog)) {
            r.ErrorText = outcome.Message;
            r.FailedAt = outcome.At;
            r.ActionType = 2;
        }
        // A change that can never be carried: the run has failed.
        if (outcome.ToManualLog) ++faults_;
        m_.LogDB(3, outcome.Message);
    } else {
        r.AppliedLetter = outcome.Letter;
    }
    target.Retiring.push_back(std::move(r));
}

// Before the run writes a line about a change: every target sends what it
// holds, in the order of the targets, and their outcomes are taken.
void TOnlineRun::SendAllHeld() {
    ForEachTarget([&](TOnlineTarget& target) {
        std::vector<TChangeOutcome> outcomes = std::move(target.Waiting);
        target.Waiting.clear();
        if (target.Unit) {
            std::vector<TChangeOutcome> sent = target.Unit->SendHeld();
            outcomes.insert(outcomes.end(), sent.begin(), sent.end());
        }
        const bool stopped = target.Stopped();
        for (const TChangeOutcome& outcome : outcomes) Consume(target, outcome);
        if (!stopped && target.Stopped()) CommitBatch(target);
    });
}

// The outcomes of the statements a target sent before a change that could
// not join them: a failure among them is a line, so every target sends what
// it holds first (this one's outcomes are taken in its turn).
void TOnlineRun::TakeHeld(TOnlineTarget& target, std::vector<TChangeOutcome> outcomes) {
    const bool failed = std::any_of(outcomes.begin(), outcomes.end(), [](const TChangeOutcome& o) {
        return o.Kind == TChangeOutcome::TKind::Failed || o.Kind == TChangeOutcome::TKind::Kept;
    });
    if (failed) {
        target.Waiting = std::move(outcomes);
        SendAllHeld();
        return;
    }
    for (const TChangeOutcome& outcome : outcomes) Consume(target, outcome);
}

// Where a batch commits: the target sends what it holds (only this target:
// one that commits each change would otherwise make the others send theirs
// one by one), commits the open batch, and the source retires it. A batch
// the target lost keeps its bits: the next run applies those changes. The
// counters of a change are added once its batch is through.
void TOnlineRun::CommitBatch(TOnlineTarget& target) {
    if (target.Unit)
        for (const TChangeOutcome& outcome : target.Unit->SendHeld()) Consume(target, outcome);
    CollectRetirement();
    if (target.Retiring.empty()) return;
    bool committed = false;
    if (target.Unit) {
        try {
            committed = target.Unit->Commit();
        } catch (const std::exception& e) {
            m_.LogDB(3, Format("Target \"{}\": {}", target.Name, e.what()));
            if (IsConnectionLost(e, target.Unit->Connection())) DropTarget(target);
        }
    }
    if (!committed) {
        StopTarget(target, target.Retiring.front().SeqId);
        target.Retiring.clear();
        return;
    }
    std::vector<TRetirement> batch = std::move(target.Retiring);
    target.Retiring.clear();
    Retire(target, std::move(batch));
}

// Where the run decides to stop a target: a change kept its bit, so a later
// change of the same key applied now would be overwritten by this one in
// the next run.
void TOnlineRun::StopTarget(TOnlineTarget& target, int32_t seqId) {
    if (target.Stopped()) return;
    target.Halted = true;
    m_.LogDB(3, Format("Target \"{}\": changes after #{} are left for the next run", target.Name, seqId));
}

// The target's connection was lost: it is left alone for the rest of the run.
void TOnlineRun::DropTarget(TOnlineTarget& target) {
    target.Unit.reset();
    ++faults_;
}

bool TOnlineRun::RunLost(const std::exception& e) { return IsRunConnectionLost(e, database_, m_.CfgDatabase()); }

}  // namespace mirro
