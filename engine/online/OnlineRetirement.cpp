// The source's side of the online run: a batch its target committed is
// retired at the source (what LOG_DELETE does to each change's row,
// LogRetirement.h), and each change then counts.
//
// A batch whose changes were all served without a description or conflict
// record is retired on a second connection while the run applies the next
// batch (TBackgroundRetirement), for a target that records what it holds: a
// kill between the target's commit and the retirement leaves nothing to
// apply twice. That batch is waited for before any other batch is committed
// or retired (CollectRetirement), so that the source hears of the batches in
// the order of their commits. A batch the second connection cannot retire,
// and every other batch, is retired on the run's own connection in one
// transaction, served rows many to a statement, else row by row. A row the
// source cannot retire keeps its bits (the target holds it, so the next run
// only retires it) and stops its target.
#include <algorithm>
#include <exception>
#include <vector>

#include "base/Format.h"
#include "base/Streams.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/apply/TargetApply.h"
#include "engine/online/OnlineRun.h"

namespace mirro {

void TOnlineRun::Retire(TOnlineTarget& target, std::vector<TRetirement> batch) {
    const bool plainBatch =
        batch.size() >= 2 && std::all_of(batch.begin(), batch.end(), [](const TRetirement& r) { return r.Plain(); });
    if (plainBatch && target.Unit && target.Unit->KeepsAppliedRecord() && background_.Usable()) {
        std::vector<int32_t> seqIds;
        seqIds.reserve(batch.size());
        for (const TRetirement& r : batch) seqIds.push_back(r.SeqId);
        if (background_.Start(target.Schema->SchemaId, std::move(seqIds), target.Bit)) {
            inFlightTarget_ = &target;
            inFlight_ = std::move(batch);
            return;
        }
    }
    RetireHere(target, batch);
}

// Waits for the batch in the background and settles it. A batch it did not
// retire is retired on the run's connection, as it would have been without
// the background; a row kept there leaves the target's open batch to the
// next run as well, as it would have been had it waited for the retirement.
void TOnlineRun::CollectRetirement() {
    if (inFlightTarget_ == nullptr) return;
    TOnlineTarget& target = *inFlightTarget_;
    const std::vector<TRetirement> batch = std::move(inFlight_);
    inFlight_.clear();
    inFlightTarget_ = nullptr;
    const TBackgroundRetirement::TOutcome outcome = background_.Wait();
    if (outcome.Retired) {
        Settle(target, batch, std::vector<bool>(batch.size(), false), outcome.Totals);
        return;
    }
    if (RetireHere(target, batch)) DiscardOpenBatch(target);
}

// The batch on the run's connection in one transaction; answers whether a
// row was kept.
bool TOnlineRun::RetireHere(TOnlineTarget& target, const std::vector<TRetirement>& batch) {
    const int32_t schemaId = target.Schema->SchemaId;
    TIBTransaction& sourceTransaction = database_.DefaultTransaction();
    const bool started = !sourceTransaction.InTransaction();
    const size_t count = batch.size();
    std::vector<bool> kept(count, false);
    bool anyKept = false;
    TRetireTotals totals;
    // One row through LOG_DELETE: a row that fails keeps its bits and stops
    // the target; the others go on.
    auto retireOne = [&](size_t i) {
        const TRetirement& r = batch[i];
        TMemoryStream conflict(r.Conflict);
        try {
            totals.AddResult(m_.CallLogDelete(database_, prefix_, schemaId, r.SeqId, target.Bit, r.ActionType,
                                              r.ErrorText, &conflict, &logProcs_,
                                              r.ErrorText.empty() ? nullptr : &r.FailedAt));
        } catch (const std::exception& e) {
            if (RunLost(e)) throw;
            m_.LogDB(3, Format("{} {} #{}: {}", r.RelationName, r.Letter, r.SeqId, e.what()));
            StopTarget(target, r.SeqId);
            kept[i] = true;
            anyKept = true;
        }
    };
    try {
        if (started) m_.StartTransaction(sourceTransaction);
        size_t retired = 0;  // the next one to retire
        while (retired < count) {
            // Served changes without a description or conflict record go
            // many to a statement; the others one call each.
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
                seqIds.size(), [&] { totals += servedHere_.Retire(schemaId, seqIds, target.Bit); },
                [&](size_t i) { retireOne(first + i); }, [&](const std::exception& e) { return RunLost(e); });
            retired = end;
        }
        if (started) m_.Commit(sourceTransaction, false);
    } catch (...) {
        if (started && sourceTransaction.InTransaction()) m_.Rollback(sourceTransaction, false, true);
        throw;
    }
    Settle(target, batch, kept, totals);
    return anyKept;
}

// The changes of a batch the source is through with: their counters, their
// statistics and the target's record of what the source retired. kept: the
// rows whose bit the source could not clear.
void TOnlineRun::Settle(TOnlineTarget& target, const std::vector<TRetirement>& batch, const std::vector<bool>& kept,
                        const TRetireTotals& totals) {
    target.Schema->Totals += totals;
    for (size_t i = 0; i < batch.size(); ++i) {
        const TRetirement& r = batch[i];
        target.CountApplied(r.AppliedLetter);
        if (kept[i]) continue;
        if (target.Unit) target.Unit->Retired(r.SeqId);
        statistics_.Add(target.Schema->SchemaId, target.GroupId, r.RelationId, r.StatColumn, r.Msec);
    }
}

// The open batch of a target that stopped because the source could not
// retire an earlier change: its changes are left for the next run, never
// handed.
void TOnlineRun::DiscardOpenBatch(TOnlineTarget& target) {
    if (target.Retiring.empty() && (!target.Unit || target.Unit->Waiting() == 0)) return;
    if (target.Unit)
        for (const TChangeOutcome& outcome : target.Unit->Discard()) Consume(target, outcome);
    for (const TRetirement& r : target.Retiring) target.CountHanded(r.HandedLetter, -1);
    target.Retiring.clear();
}

}  // namespace mirro
