#pragma once
// TOnlineRun: one call of TMirrovan::ReplicateOnline (ReplicateOnline.cpp
// tells how a change travels; this header holds the run's bookkeeping).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/IBTransaction.h"
#include "engine/EngineText.h"
#include "engine/RunLock.h"
#include "engine/RunStatistics.h"
#include "engine/apply/ChangeOutcome.h"
#include "engine/retire/BackgroundRetirement.h"
#include "engine/retire/LogProcStatements.h"
#include "engine/retire/LogRetirement.h"
#include "engine/source/SourceReader.h"

namespace mirro {

class TIBDatabase;
class TMirrovan;
class TReplLogRecord_Online;
class TTargetApply;

inline constexpr int kOnlineTargetBits = 31;  // bits 0..30 of DBMASK; bit 31 is left alone

// A change its target is done with (applied, failed with a replication
// error, or held already), waiting to be retired at the source with its
// batch.
struct TRetirement {
    int32_t SeqId = 0;
    int32_t RelationId = 0;
    char Letter = ' ';         // the action letter, for an error line
    char HandedLetter = ' ';   // the action letter it was counted as handed by
    std::string RelationName;  // for an error line
    int32_t ActionType = 0;    // of LOG_DELETE
    std::string ErrorText;
    TDateTime FailedAt = 0;
    std::string Conflict;  // the conflict record
    TRunStatistics::TColumn StatColumn = TRunStatistics::kNone;
    int64_t Msec = 0;
    char AppliedLetter = 0;  // counted as applied by this letter; 0: not applied

    // Served, without a description or conflict record: LOG_DELETE action 0
    // alone, which many rows share a statement for (TLogRetirement).
    bool Plain() const { return ActionType == 0 && ErrorText.empty() && Conflict.empty(); }
};

struct TOnlineSchema;

// One target of a group: its bit, its apply unit and its part of the run.
struct TOnlineTarget {
    int32_t DBId = 0;  // 0: no target for this bit, or filtered out
    std::unique_ptr<TTargetApply> Unit;
    bool Tried = false;
    bool Halted = false;  // a change kept its bit: the target's later changes wait for the next run
    std::string Name;
    int32_t UpdHanded = 0, InsHanded = 0, DelHanded = 0;
    int32_t UpdApplied = 0, InsApplied = 0, DelApplied = 0;
    int32_t Committed = 0;  // incremented by the target
    TOnlineSchema* Schema = nullptr;
    int32_t GroupId = 0, Bit = 0;
    std::vector<TRetirement> Retiring;    // the open batch's changes with an outcome
    std::vector<TChangeOutcome> Waiting;  // outcomes of held statements, taken at the next SendAllHeld

    // The target takes no more changes in this run: it stopped, or it is gone.
    bool Stopped() const { return Halted || (Tried && !Unit); }
    // A change counted as handed to the target (step 1) or taken back (-1),
    // or as applied, by its action letter.
    void CountHanded(char letter, int32_t step) { CountByLetter(letter, UpdHanded, InsHanded, DelHanded, step); }
    void CountApplied(char letter) { CountByLetter(letter, UpdApplied, InsApplied, DelApplied, 1); }

private:
    static void CountByLetter(char letter, int32_t& upd, int32_t& ins, int32_t& del, int32_t step) {
        if (letter == 'U')
            upd += step;
        else if (letter == 'I')
            ins += step;
        else if (letter == 'D')
            del += step;
    }
};

struct TOnlineGroup {
    int32_t GroupId = 0;
    std::array<TOnlineTarget, kOnlineTargetBits> Targets;
};

struct TOnlineSchema {
    int32_t SchemaId = 0;
    TRetireTotals Totals;                        // of LOG_DELETE's RESULTs
    std::map<std::string, TOnlineGroup> Groups;  // keyed "G_S_<schema>_<group>"
};

// The targets of one schema group that the run serves, by bit position (0:
// none).
using TGroupTargets = std::array<int32_t, kOnlineTargetBits>;

class TOnlineRun {
public:
    TOnlineRun(TMirrovan& replicator, TIBDatabase& database, std::string prefix, const TIntegerOpenArray& schemaIds,
               const TIntegerOpenArray& groupIds, const TIntegerOpenArray& tgtDBIds, uint16_t options);
    ~TOnlineRun();
    TOnlineRun(const TOnlineRun&) = delete;
    TOnlineRun& operator=(const TOnlineRun&) = delete;

    // The run; faults counts what left it incomplete without ending it (a
    // target whose connection was lost or could not be made, a target not
    // ready for a change).
    void Run(int32_t& faults);

private:
    // ---- the run (ReplicateOnline.cpp)
    void Serve(TOnlineTarget& target, const TLogRowKey& key);
    void Consume(TOnlineTarget& target, const TChangeOutcome& outcome);
    void SendAllHeld();
    void TakeHeld(TOnlineTarget& target, std::vector<TChangeOutcome> outcomes);
    void CommitBatch(TOnlineTarget& target);
    void StopTarget(TOnlineTarget& target, int32_t seqId);
    void DropTarget(TOnlineTarget& target);
    TReplLogRecord_Online& RecordOf(int dialect);

    // ---- targets and groups (OnlineTargets.cpp)
    void LockTargets();
    TOnlineGroup& GroupOf(const TLogRowKey& key);
    void ForEachTarget(const std::function<void(TOnlineTarget&)>& action);
    void Finish(bool complete, bool failed);
    void WriteSummary();

    // ---- the source's side (OnlineRetirement.cpp)
    void Retire(TOnlineTarget& target, std::vector<TRetirement> batch);
    void CollectRetirement();
    bool RetireHere(TOnlineTarget& target, const std::vector<TRetirement>& batch);
    void Settle(TOnlineTarget& target, const std::vector<TRetirement>& batch, const std::vector<bool>& kept,
                const TRetireTotals& totals);
    void DiscardOpenBatch(TOnlineTarget& target);
    bool RunLost(const std::exception& e);

    TMirrovan& m_;
    TIBDatabase& database_;
    std::string prefix_;
    TIntegerOpenArray schemaIds_, groupIds_, tgtDBIds_;
    uint16_t options_;
    int32_t faults_ = 0;

    // Held until the run has ended (taken before the snapshot).
    TRunLock runLock_;
    std::map<std::pair<int32_t, int32_t>, TGroupTargets> locked_;
    // The log, its values and the current rows share one read-only
    // snapshot: a read-committed cursor over the log passes over rows that
    // commit while served rows are deleted behind it.
    TIBTransaction readTransaction_;
    std::unique_ptr<TSourceReader> reader_;
    std::array<std::unique_ptr<TReplLogRecord_Online>, 3> records_;  // one per target SQL dialect
    std::map<std::string, TOnlineSchema> schemas_;                   // keyed "S_<schema>"
    TRunStatistics statistics_;

    TLogProcStatements logProcs_;
    TLogRetirement servedHere_;  // a batch retired on the run's own connection
    TBackgroundRetirement background_;
    TOnlineTarget* inFlightTarget_ = nullptr;
    std::vector<TRetirement> inFlight_;
};

}  // namespace mirro
