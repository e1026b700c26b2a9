// TMirrovan::ReplicateOnline: the pending changes of a database's log applied
// over live connections to the targets of their groups.
//
// Each log row (LOG2) is handed to the target of every bit still set in its
// DBMASK; LOG_DELETE then tells the database what became of it for that
// target. A target is created once per run (on the first row that needs it)
// and kept; a target whose creation failed or whose connection was lost is
// left alone for the rest of the run. Outcomes per target and row:
//   applied                      LOG_DELETE action 0, S_INSERT/S_UPDATE/S_DELETE
//   EMirrovanError (conflicts,   LOG_DELETE action 0, or 2 with report to
//   classified database errors)  source (Options bit 1); S_CONFLICT (code 1)
//                                or S_ERROR; message on DBLog channel 3
//   any other error (lost        logged on channel 3; the row keeps the bit
//   connection, lock conflicts,  for the next run, and the target's part of
//   script file errors, ...)     the run ends there: none of its later
//                                changes is applied before this one
//
// The log is read in one snapshot: a change that commits while the run reads
// is the next run's, so none is passed over, and each target gets its
// changes in SEQID order.
//
// Exactly once: before the log is read, the run locks every target it may
// serve (TRunLock, in the source database); a target another run serves is
// skipped with a log line. A change the target already holds (an earlier run
// applied it and was interrupted before the source heard of it) is not
// applied again: only its bit is retired (AppliedRecord.h).
// Statistics go to RELATIONS and SCHEMATA of the configuration database,
// added up in memory and written every kStatisticsEvery changes and at the
// end; a summary per schema, group and target is written to ReplLog at the
// end.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/Format.h"
#include "base/Streams.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Clocks.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/retire/BackgroundRetirement.h"
#include "engine/retire/LogRetirement.h"
#include "engine/retire/LogProcStatements.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/RunLock.h"
#include "engine/source/SourceReader.h"
#include "engine/RunStatistics.h"
#include "engine/targets/ReplTarget.h"
#include "engine/ServerGuards.h"

namespace mirro {

namespace {

constexpr int kTargetBits = 31;  // bits 0..30 of DBMASK; bit 31 is left alone
constexpr int32_t kAllTargetBits = 0x7FFFFFFF;
// Handled changes after which the statistics counted so far are written.
constexpr int32_t kStatisticsEvery = 1000;

// A change a target is done with (applied, failed with a replication error,
// or held already), waiting to be retired at the source with its batch.
struct TRetirement {
    int32_t SeqId = 0;
    int32_t RelationId = 0;
    char Letter = ' ';         // the action letter, for an error line
    std::string RelationName;  // for an error line
    int32_t ActionType = 0;    // of LOG_DELETE
    std::string ErrorText;
    TDateTime FailedAt = 0;
    std::string Conflict;  // the conflict record
    TRunStatistics::TColumn StatColumn = TRunStatistics::kNone;
    int64_t Msec = 0;
    char AppliedLetter = 0;  // counted as applied by this letter; 0: not applied

    // Served, without a description or conflict record: LOG_DELETE action 0
    // alone, which many rows share a statement for.
    bool Plain() const { return ActionType == 0 && ErrorText.empty() && Conflict.empty(); }
};

struct TSchemaEntry;

struct TTargetSlot {
    int32_t DBId = 0;  // 0: no target for this bit, or filtered out
    std::unique_ptr<TReplTargetDatabase> Target;
    bool Tried = false;
    bool Halted = false;  // a change kept its bit: the target's later changes wait for the next run
    std::string Name;
    int32_t UpdHanded = 0, InsHanded = 0, DelHanded = 0;
    int32_t UpdApplied = 0, InsApplied = 0, DelApplied = 0;
    int32_t Committed = 0;  // incremented by the target
    TSchemaEntry* Schema = nullptr;
    int32_t GroupId = 0, Bit = 0;
    std::vector<TRetirement> Retiring;  // the open batch
};

struct TGroupEntry {
    int32_t GroupId = 0;
    std::array<TTargetSlot, kTargetBits> Slots;
};

struct TSchemaEntry {
    int32_t SchemaId = 0;
    TRetireTotals Totals;  // of LOG_DELETE's RESULTs
    std::map<std::string, TGroupEntry> Groups;  // keyed "G_S_<schema>_<group>"
};

// The targets of one schema group that the run serves, by bit position (0:
// none).
using TGroupTargets = std::array<int32_t, kTargetBits>;

// Reads the targets the run may serve (database targets and scripts of the
// schemas and groups asked for, filtered by tgtDBIds) and locks each of them
// for the run; a target another run serves is logged and left out.
std::map<std::pair<int32_t, int32_t>, TGroupTargets> LockTargets(TMirrovan& m, TRunLock& lock,
                                                                 const TIntegerOpenArray& schemaIds,
                                                                 const TIntegerOpenArray& groupIds,
                                                                 const TIntegerOpenArray& tgtDBIds) {
    struct TRow {
        int32_t schemaId, groupId, mask, dbId;
        std::string name;
    };
    std::vector<TRow> rows;
    {
        TIBTransaction read(&m.CfgDatabase());
        read.Params().Assign({"read", "read_committed", "rec_version"});
        m.StartTransaction(read);
        TIBSQL q(&m.CfgDatabase(), &read);
        q.SetSQL(Format("SELECT S.SCHEMAID,S.GROUPID,S.DBMASK,D.DBID,D.NAME FROM {} D INNER JOIN {} S ON "
                        "S.DBID=D.DBID WHERE S.GROUPID<>0{}{} ORDER BY S.SCHEMAID,S.GROUPID,S.DBMASK",
                        m.ConfigTableName(kCfgDatabases), m.ConfigTableName(kCfgSchemaDb),
                        IdListCondition(schemaIds, "S.SCHEMAID", " AND "),
                        IdListCondition(groupIds, "S.GROUPID", " AND ")));
        m.SQLExecQuery(q);
        while (!q.Eof()) {
            rows.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                            q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger(), q.Fields(3).AsInteger(),
                            q.Fields(4).AsString()});
            m.SQLNext(q);
        }
        q.Close();
        m.Commit(read, false);
    }
    std::map<std::pair<int32_t, int32_t>, TGroupTargets> targets;
    for (const TRow& row : rows) {
        TGroupTargets& group = targets.try_emplace({row.schemaId, row.groupId}, TGroupTargets{}).first->second;
        for (int p = 0; p < kTargetBits; ++p) {
            if (row.mask != (int32_t(1) << p) || group[static_cast<size_t>(p)] != 0) continue;
            bool accepted = tgtDBIds.empty();
            for (int32_t t : tgtDBIds)
                if (t == row.dbId || t == 0) accepted = true;
            if (!accepted) continue;
            if (lock.Acquire(row.schemaId, row.groupId, row.dbId))
                group[static_cast<size_t>(p)] = row.dbId;
            else
                m.LogRepl(0, Format("Target \"{}\" (SchemaId: {}, GroupId: {}, DBId: {}) is served by another run "
                                    "now: skipped",
                                    row.name, row.schemaId, row.groupId, row.dbId));
        }
    }
    return targets;
}

void CountByLetter(char letter, int32_t& upd, int32_t& ins, int32_t& del, int32_t step = 1) {
    if (letter == 'U')
        upd += step;
    else if (letter == 'I')
        ins += step;
    else if (letter == 'D')
        del += step;
}

// A change handed to a target that is taken back before the target saw it:
// a change deferred before it failed so that the target stopped there.
struct TChangeWithdrawn {};

}  // namespace

void TMirrovan::ReplicateOnline(TIBDatabase& database, const std::string& objPrefix,
                                const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                                const TIntegerOpenArray& tgtDBIds, uint16_t options) {
    runFaults_ = 0;
    if ((options & kReplOnlineTarget) != 0 && tgtDBIds.size() != 1)
        throw EMirrovanError(Format("Bad {} value", "TgtDBIds"), 0);
    if (schemaIds.size() == 1 && schemaIds[0] == 0) throw EMirrovanError(Format("Bad {} value", "SchemaIds"), 0);
    const int sourceDialect = database.SQLDialect();
    TIBDatabase& cfg = CfgDatabase();
    const std::string relationsTable = ConfigTableName(kCfgRelations);
    const std::string schemataTable = ConfigTableName(kCfgSchemata);

    // The log cursor, the field values and the current row share one
    // read-only snapshot: a read-committed cursor over the log passes over
    // rows that commit while served rows are deleted behind it.
    TIBTransaction readTransaction(&database);
    readTransaction.Params().Assign({"read", "concurrency"});
    TLogScope scope;
    scope.SchemaIds = schemaIds;
    scope.GroupIds = groupIds;
    scope.WithoutBits = true;
    TSourceReader reader(*this, database, readTransaction, objPrefix, scope, (options & kReplOnlineTarget) != 0);
    std::map<std::string, TSchemaEntry> schemas;
    std::array<std::unique_ptr<TReplLogRecord_Online>, 3> records;
    // Held until the run has ended (declared before the snapshot is taken).
    TRunLock runLock(*this, database, objPrefix);
    std::map<std::pair<int32_t, int32_t>, TGroupTargets> servedTargets;
    bool complete = false;  // the cursor reached the end of the snapshot
    TLogProcStatements logProcs;
    TLogRetirement servedHere(database, objPrefix, TLogRetirement::TForm::Served);
    TRunStatistics statistics(*this);

    // The target takes no more changes in this run: it stopped, or it is gone.
    auto slotStopped = [](const TTargetSlot& slot) { return slot.Halted || (slot.Tried && !slot.Target); };
    // The row kept the target's bit: a later change of the same key applied
    // now would be overwritten by this one in the next run.
    auto haltSlot = [&](TTargetSlot& slot, int32_t seqId) {
        if (slotStopped(slot)) return;
        slot.Halted = true;
        LogDB(3, Format("Target \"{}\": changes after #{} are left for the next run", slot.Name, seqId));
    };

    auto forEachSlot = [&](const std::function<void(TTargetSlot&)>& action) {
        for (auto& [schemaKey, schema] : schemas)
            for (auto& [groupKey, group] : schema.Groups)
                for (TTargetSlot& slot : group.Slots) action(slot);
    };
    auto uncountHanded = [](TTargetSlot& slot, char letter) {
        CountByLetter(letter, slot.UpdHanded, slot.InsHanded, slot.DelHanded, -1);
    };
    std::function<void(TTargetSlot&)> retireBatch;  // below

    // Targets defer the statements of plain changes and send them many to a
    // request (ReplTarget.h). They are run, and the change that failed there
    // settled as it would have been when applied at once, before the run
    // writes a line about a change (those of every target) and before a
    // target commits its batch (that target's), so that lines come in the
    // same order.
    // A change that failed with a replication error is retired as failed; a
    // change that failed otherwise stops its target there, and the changes
    // deferred after it are taken back, never handed.
    auto settleDeferred = [&](TTargetSlot& slot, const TDeferredFailure& failure) {
        auto entry = std::find_if(slot.Retiring.begin(), slot.Retiring.end(),
                                  [&](const TRetirement& r) { return r.SeqId == failure.SeqId; });
        if (entry == slot.Retiring.end()) return;
        try {
            std::rethrow_exception(failure.Error);
        } catch (const EMirrovanError& e) {
            entry->StatColumn = e.Code() == 1 ? TRunStatistics::kConflict : TRunStatistics::kError;
            entry->AppliedLetter = 0;
            if (e.Code() != 0 && ((options & kReplReportToSource) != 0 || e.ToManualLog())) {
                entry->ErrorText = e.what();
                entry->FailedAt = Now();
                entry->ActionType = 2;
            }
            LogDB(3, e.what());
        } catch (const std::exception& e) {
            if (slot.Target && IsConnectionLost(e, slot.Target->TargetConnection()) &&
                !IsRunConnectionLost(e, database, cfg)) {
                slot.Target.reset();
                ++runFaults_;
            }
            if (IsRunConnectionLost(e, database, cfg)) throw;
            for (auto later = entry + 1; later != slot.Retiring.end(); ++later) uncountHanded(slot, later->Letter);
            const std::string relationName = entry->RelationName;
            const char letter = entry->Letter;
            slot.Retiring.erase(entry, slot.Retiring.end());
            LogDB(3, Format("{} {} #{}: {}", relationName, letter, failure.SeqId, e.what()));
            haltSlot(slot, failure.SeqId);
            retireBatch(slot);
        }
    };
    auto runDeferredOf = [&](TTargetSlot& slot) {
        while (slot.Target) {
            const std::optional<TDeferredFailure> failure = slot.Target->RunDeferred();
            if (!failure) break;
            settleDeferred(slot, *failure);
        }
    };
    bool runningDeferred = false;
    auto runDeferred = [&]() {
        if (runningDeferred) return;
        runningDeferred = true;
        try {
            forEachSlot(runDeferredOf);
        } catch (...) {
            runningDeferred = false;
            throw;
        }
        runningDeferred = false;
    };
    // Runs what every target deferred; the change at hand is taken back when
    // its target stopped there.
    auto runDeferredBefore = [&](TTargetSlot& slot) {
        const bool stopped = slotStopped(slot);
        runDeferred();
        if (!stopped && slotStopped(slot)) throw TChangeWithdrawn{};
    };

    // A change the source is through with: its counters, its statistics and
    // the target's record of what the source retired. kept: the rows whose
    // bit the source could not clear.
    auto settleBatch = [&](TTargetSlot& slot, const std::vector<TRetirement>& batch, const std::vector<bool>& kept,
                           const TRetireTotals& totals) {
        TSchemaEntry& schema = *slot.Schema;
        schema.Totals += totals;
        for (size_t i = 0; i < batch.size(); ++i) {
            const TRetirement& r = batch[i];
            CountByLetter(r.AppliedLetter, slot.UpdApplied, slot.InsApplied, slot.DelApplied);
            if (kept[i]) continue;
            if (slot.Target) slot.Target->ChangeRetired(r.SeqId);
            statistics.Add(schema.SchemaId, slot.GroupId, r.RelationId, r.StatColumn, r.Msec);
        }
    };

    // The source retires a batch its target committed (LOG_DELETE), on the
    // run's connection in one transaction. A row the source cannot retire
    // keeps its bits (the target holds it, so the next run only retires it)
    // and stops the target; the others go on. Answers whether a row was kept.
    auto retireAtSource = [&](TTargetSlot& slot, const std::vector<TRetirement>& batch) -> bool {
        TSchemaEntry& schema = *slot.Schema;
        TIBTransaction& sourceTransaction = database.DefaultTransaction();
        const bool started = !sourceTransaction.InTransaction();
        const size_t count = batch.size();
        size_t retired = 0;  // the next one to retire
        std::vector<bool> kept(count, false);
        bool anyKept = false;
        TRetireTotals totals;
        // One row through LOG_DELETE: a row that fails keeps its bits and
        // stops the target; the others go on.
        auto retireOne = [&](size_t i) {
            const TRetirement& r = batch[i];
            TMemoryStream conflict(r.Conflict);
            try {
                totals.AddResult(CallLogDelete(database, objPrefix, schema.SchemaId, r.SeqId, slot.Bit, r.ActionType,
                                               r.ErrorText, &conflict, &logProcs,
                                               r.ErrorText.empty() ? nullptr : &r.FailedAt));
            } catch (const std::exception& e) {
                if (IsRunConnectionLost(e, database, cfg)) throw;
                LogDB(3, Format("{} {} #{}: {}", r.RelationName, r.Letter, r.SeqId, e.what()));
                haltSlot(slot, r.SeqId);
                kept[i] = true;
                anyKept = true;
            }
        };
        // Served changes without a description or conflict record go many
        // to a statement; the others one call each.
        try {
            if (started) StartTransaction(sourceTransaction);
            while (retired < count) {
                size_t end = retired;
                while (end < count && end - retired < TLogRetirement::kMaxRows && batch[end].Plain()) ++end;
                if (end - retired < 2) {
                    retireOne(retired++);
                    continue;
                }
                std::vector<int32_t> seqIds;
                for (size_t i = retired; i < end; ++i) seqIds.push_back(batch[i].SeqId);
                const size_t first = retired;
                ListElseRows(
                    seqIds.size(), [&] { totals += servedHere.Retire(schema.SchemaId, seqIds, slot.Bit); },
                    [&](size_t i) { retireOne(first + i); },
                    [&](const std::exception& e) { return IsRunConnectionLost(e, database, cfg); });
                retired = end;
            }
            if (started) Commit(sourceTransaction, false);
        } catch (...) {
            if (started && sourceTransaction.InTransaction()) Rollback(sourceTransaction, false, true);
            throw;
        }
        settleBatch(slot, batch, kept, totals);
        return anyKept;
    };

    // A batch of served changes is retired on a second connection while the
    // run applies the next one (BackgroundRetirement.h), for a target that
    // records what it holds: a kill between its commit and the retirement
    // leaves nothing to apply twice. The batch is waited for before any
    // other batch is committed or retired, so that the source hears of the
    // batches in the order of their commits.
    TBackgroundRetirement background(database, objPrefix);
    TTargetSlot* inFlightSlot = nullptr;
    std::vector<TRetirement> inFlight;
    // The open batch of a target that stopped because the source could not
    // retire an earlier change: its changes are left for the next run, as
    // they would have been had they waited for that retirement.
    auto discardOpenBatch = [&](TTargetSlot& slot) {
        if (slot.Retiring.empty()) return;
        if (slot.Target) slot.Target->DiscardBatch();
        for (const TRetirement& r : slot.Retiring) {
            int32_t upd = 0, ins = 0, del = 0;
            CountByLetter(r.Letter, upd, ins, del);
            slot.UpdHanded -= upd;
            slot.InsHanded -= ins;
            slot.DelHanded -= del;
        }
        slot.Retiring.clear();
    };
    // Waits for the batch in the background and settles it. A batch it did
    // not retire is retired on the run's connection, as it would have been
    // without the background.
    auto collectRetirement = [&]() {
        if (inFlightSlot == nullptr) return;
        TTargetSlot& slot = *inFlightSlot;
        const std::vector<TRetirement> batch = std::move(inFlight);
        inFlight.clear();
        inFlightSlot = nullptr;
        const TBackgroundRetirement::TOutcome outcome = background.Wait();
        if (outcome.Retired) {
            settleBatch(slot, batch, std::vector<bool>(batch.size(), false), outcome.Totals);
            return;
        }
        if (retireAtSource(slot, batch)) discardOpenBatch(slot);
    };

    // The target commits the changes of its open batch, then the source
    // retires them. A batch the target lost keeps its bits: the next run
    // applies those changes. A batch the target committed but the source
    // could not retire is held by the target, so the next run only retires
    // it. The counters of a change are added once its batch is through.
    retireBatch = [&](TTargetSlot& slot) {
        // Only this target's: a target that retires each change at once (a
        // script) would otherwise send the others' statements one by one.
        runDeferredOf(slot);
        collectRetirement();
        if (slot.Retiring.empty()) return;
        bool committed = false;
        if (slot.Target) {
            try {
                committed = slot.Target->CommitBatch();
            } catch (const std::exception& e) {
                LogDB(3, Format("Target \"{}\": {}", slot.Name, e.what()));
                if (IsConnectionLost(e, slot.Target->TargetConnection())) {
                    slot.Target.reset();
                    ++runFaults_;
                }
            }
        }
        if (!committed) {
            haltSlot(slot, slot.Retiring.front().SeqId);
            slot.Retiring.clear();
            return;
        }
        std::vector<TRetirement> batch = std::move(slot.Retiring);
        slot.Retiring.clear();
        const bool plainBatch =
            batch.size() >= 2 && std::all_of(batch.begin(), batch.end(), [](const TRetirement& r) { return r.Plain(); });
        if (plainBatch && slot.Target && slot.Target->KeepsAppliedRecord() && background.Usable()) {
            std::vector<int32_t> seqIds;
            seqIds.reserve(batch.size());
            for (const TRetirement& r : batch) seqIds.push_back(r.SeqId);
            if (background.Start(slot.Schema->SchemaId, std::move(seqIds), slot.Bit)) {
                inFlightSlot = &slot;
                inFlight = std::move(batch);
                return;
            }
        }
        retireAtSource(slot, batch);
    };
    // raise: an error of the last statistics write is raised after the
    // clean-up (on the way out of a failed run the run's own error counts).
    auto finish = [&](bool raise) {
        if (!raise) {
            // The run failed: what the targets applied is kept (they record
            // it); the source retires it in the next run.
            try {
                collectRetirement();
            } catch (const std::exception&) {
            }
            forEachSlot([&](TTargetSlot& slot) {
                if (slot.Retiring.empty()) return;
                try {
                    if (slot.Target) slot.Target->CommitBatch();
                } catch (const std::exception&) {
                }
                slot.Retiring.clear();
            });
        }
        std::exception_ptr statisticsError;
        try {
            statistics.Flush();
        } catch (...) {
            statisticsError = std::current_exception();
        }
        for (auto& record : records) record.reset();
        for (auto& [schemaKey, schema] : schemas)
            for (auto& [groupKey, group] : schema.Groups)
                for (TTargetSlot& slot : group.Slots) {
                    if (!slot.Target) continue;
                    try {
                        slot.Target->FinishOnlineRun(complete && !slot.Halted);
                    } catch (const std::exception& e) {
                        LogDB(3, Format("Target \"{}\": {}", slot.Name, e.what()));
                    }
                }
        for (auto& [schemaKey, schema] : schemas) {
            LogRepl(0, Format("SchemaId #{}: LOG: D:{}, U:{}  MAN: I:{}, U:{}", schema.SchemaId,
                              schema.Totals.LogDeleted, schema.Totals.LogUpdated, schema.Totals.ManInserted,
                              schema.Totals.ManUpdated));
            for (auto& [groupKey, group] : schema.Groups) {
                for (TTargetSlot& slot : group.Slots) {
                    if (slot.Tried)
                        LogRepl(0, Format("DB: \"{}\" I: {}/{}  U: {}/{}  D: {}/{}", slot.Name, slot.InsApplied,
                                          slot.InsHanded, slot.UpdApplied, slot.UpdHanded, slot.DelApplied,
                                          slot.DelHanded));
                    slot.Target.reset();
                }
            }
        }
        schemas.clear();
        if (readTransaction.InTransaction()) {
            try {
                Commit(readTransaction, false);
            } catch (const std::exception&) {
                Rollback(readTransaction, false, true);
            }
        }
        if (raise && statisticsError) std::rethrow_exception(statisticsError);
    };

    try {
        servedTargets = LockTargets(*this, runLock, schemaIds, groupIds, tgtDBIds);
        if (!servedTargets.empty()) background.Connect();
        StartTransaction(readTransaction);
        reader.Open();

        const std::string schemaCondition = IdListCondition(schemaIds, "SCHEMAID", " AND ");
        ExecSQL(cfg, Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_MSEC=0,S_ERROR=0,S_CONFLICT=0 "
                            "WHERE S_KEEP='N'",
                            relationsTable) +
                         schemaCondition);
        ExecSQL(cfg, Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_MSEC=0,S_ERROR=0,S_CONFLICT=0 "
                            "WHERE S_KEEP='N'",
                            schemataTable) +
                         schemaCondition);

        uint32_t count = 0;
        const int64_t start = GetTickMs();
        auto elapsed = [&] { return static_cast<uint32_t>(std::llabs(GetTickMs() - start)); };
        DoUpdateStatus(elapsed(), count);

        while (!reader.Eof() && !StopRequested()) {
            ProcessPendingSync();
            const TLogRowKey key = reader.Key();
            const int32_t schemaId = key.SchemaId;
            const int32_t seqId = key.SeqId;
            const int32_t groupId = key.GroupId;
            const int32_t rowMask = reader.DBMask();
            const std::string schemaKey = "S_" + IntToStr(schemaId);
            TSchemaEntry& schema = schemas[schemaKey];
            schema.SchemaId = schemaId;
            const std::string groupKey = "G_" + schemaKey + "_" + IntToStr(groupId);
            auto found = schema.Groups.find(groupKey);
            if (found == schema.Groups.end()) {
                found = schema.Groups.emplace(groupKey, TGroupEntry{}).first;
                found->second.GroupId = groupId;
                const auto locked = servedTargets.find({schemaId, groupId});
                for (int p = 0; p < kTargetBits; ++p) {
                    TTargetSlot& slot = found->second.Slots[static_cast<size_t>(p)];
                    if (locked != servedTargets.end()) slot.DBId = locked->second[static_cast<size_t>(p)];
                    slot.Schema = &schema;
                    slot.GroupId = groupId;
                    slot.Bit = int32_t(1) << p;
                }
            }
            TGroupEntry& group = found->second;

            for (int p = 0; p < kTargetBits; ++p) {
                if (StopRequested()) break;
                TTargetSlot& slot = group.Slots[static_cast<size_t>(p)];
                const int32_t bit = int32_t(1) << p;
                if (slot.DBId == 0 || slot.Halted || (rowMask & bit) == 0) continue;
                TReplLogRecord_Online* rec = nullptr;
                bool handed = false;  // counted as handed to the target
                try {
                    // The target, created on its first row.
                    if (!slot.Target) {
                        if (slot.Tried) continue;
                        runDeferred();
                        slot.Tried = true;
                        std::string prefix;
                        slot.Target = CreateTargetDatabase(schemaId, groupId, "DBMASK", bit, slot.Name, prefix);
                        if (!slot.Target) continue;
                        slot.Target->Batched = true;
                        slot.Target->DeferStatements = true;
                    }
                    TReplTargetDatabase& target = *slot.Target;
                    const int targetDialect = target.GetSQLDialect();

                    // The record of the target's dialect, reused for the same row.
                    auto& recordSlot = records[static_cast<size_t>(std::clamp(targetDialect, 1, 3) - 1)];
                    if (!recordSlot) recordSlot = std::make_unique<TReplLogRecord_Online>(*this);
                    rec = recordSlot.get();
                    if (rec->SeqId == seqId && rec->SchemaId == schemaId) {
                        const std::string type = reader.ReplType();
                        rec->ReplType = type.empty() ? ' ' : type[0];
                    } else {
                        reader.Load(*rec);
                    }
                    CountByLetter(rec->ReplType, slot.UpdHanded, slot.InsHanded, slot.DelHanded);
                    handed = true;

                    const int64_t targetStart = GetTickMs();
                    TRetirement done;
                    done.SeqId = seqId;
                    done.RelationId = rec->RelationId;
                    TRunStatistics::TColumn& statColumn = done.StatColumn;
                    std::string& errorText = done.ErrorText;
                    int32_t& actionType = done.ActionType;
                    TMemoryStream conflict;
                    try {
                        std::string prefix;
                        if (target.HoldsChange(seqId)) {
                            runDeferredBefore(slot);
                            LogDB(0, Format("Target \"{}\" holds change #{} already: only its bit is cleared",
                                            slot.Name, seqId));
                        } else if (CacheRelationDefs(schemaId, groupId, rec->RelationId, prefix)) {
                            if (prefix != rec->CacheKey) {
                                rec->FieldDefs = TReplFieldDefs();
                                rec->CacheKey = prefix;
                                rec->FieldDefs.Load(prefix, Cache, targetDialect);
                            }
                            TReplFieldDefs& defs = rec->FieldDefs;
                            defs.KeyValueConditions(sourceDialect, targetDialect, rec->NewKey, rec->OldKey,
                                                    rec->ReplType);
                            if (defs.SourceKeyCondition.empty())
                                throw EMirrovanError(Format("No primary key for \"{}\"", defs.RelationName), 2);
                            // The values are read when the target first
                            // asks for one; a plain delete reads no current
                            // row.
                            const bool plainDelete = rec->ReplType == 'D' && defs.TargetType != 'P' &&
                                                     (options & kReplExtendedConflicts) == 0;
                            reader.Attach(*rec, !plainDelete);
                            try {
                                for (;;) {
                                    try {
                                        target.ApplyLogRecord(*rec, options, conflict, slot.Committed);
                                        break;
                                    } catch (const EDeferredChangesFailed&) {
                                        // Earlier changes failed first: theirs
                                        // are the outcomes that come first.
                                        runDeferredBefore(slot);
                                    }
                                }
                            } catch (const ESourceReadFailed& e) {
                                const std::exception_ptr source = e.Source;
                                reader.Release(*rec);
                                // The source's own error, as if the row had
                                // been read before the target was asked.
                                std::rethrow_exception(source);
                            } catch (...) {
                                reader.Release(*rec);
                                throw;
                            }
                            reader.Release(*rec);
                        } else {
                            runDeferredBefore(slot);
                            LogDB(3, Format("Relation #{} of schema {}, group {} is not configured: log row #{} "
                                            "(\"{}\") is dropped for target \"{}\"",
                                            rec->RelationId, schemaId, groupId, seqId,
                                            reader.RelationName(), slot.Name));
                        }
                        statColumn = TRunStatistics::AppliedColumn(rec->ReplType);
                        done.AppliedLetter = rec->ReplType;
                    } catch (const EMirrovanError& e) {
                        runDeferredBefore(slot);
                        statColumn = e.Code() == 1 ? TRunStatistics::kConflict : TRunStatistics::kError;
                        if (e.Code() != 0 && ((options & kReplReportToSource) != 0 || e.ToManualLog())) {
                            errorText = e.what();
                            done.FailedAt = Now();
                            actionType = 2;
                        }
                        LogDB(3, e.what());
                    } catch (const std::exception& e) {
                        runDeferredBefore(slot);
                        if (IsConnectionLost(e, target.TargetConnection()) && !IsRunConnectionLost(e, database, cfg)) {
                            slot.Target.reset();
                            ++runFaults_;
                        }
                        throw;
                    }

                    done.Letter = rec->ReplType;
                    done.RelationName = reader.RelationName();
                    done.Conflict = conflict.DataString();
                    done.Msec = std::llabs(GetTickMs() - targetStart);
                    slot.Retiring.push_back(std::move(done));
                    const size_t batchLimit =
                        slot.Target && slot.Target->KeepsAppliedRecord() ? static_cast<size_t>(std::max(1, BatchSize))
                                                                         : 1;
                    if (slot.Retiring.size() >= batchLimit) retireBatch(slot);
                } catch (const TChangeWithdrawn&) {
                    if (handed) uncountHanded(slot, rec->ReplType);
                } catch (const EMirrovanError& e) {
                    try {
                        runDeferredBefore(slot);
                    } catch (const TChangeWithdrawn&) {
                        if (handed) uncountHanded(slot, rec->ReplType);
                        continue;
                    }
                    LogRepl(3, e.what());
                    haltSlot(slot, seqId);
                    retireBatch(slot);
                } catch (const std::exception& e) {
                    // A source or configuration database that is gone ends the
                    // run; anything else only this target's part of it.
                    if (IsRunConnectionLost(e, database, cfg)) throw;
                    try {
                        runDeferredBefore(slot);
                    } catch (const TChangeWithdrawn&) {
                        if (handed) uncountHanded(slot, rec->ReplType);
                        continue;
                    }
                    const char letter = rec != nullptr ? rec->ReplType : ' ';
                    LogDB(3, Format("{} {} #{}: {}", reader.RelationName(), letter, seqId,
                                    e.what()));
                    haltSlot(slot, seqId);
                    retireBatch(slot);
                }
                ProcessPendingSync();
            }

            if (statistics.Pending() >= kStatisticsEvery) statistics.Flush();
            reader.Next();
            ++count;
            DoUpdateStatus(elapsed(), count);
        }
        forEachSlot(retireBatch);
        collectRetirement();
        complete = reader.Eof();
    } catch (...) {
        finish(false);
        throw;
    }
    finish(true);
}

}  // namespace mirro
