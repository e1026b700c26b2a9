#pragma once
// TChangeOutcome: what became of one change at one target. The apply unit
// answers it for every change a run hands over (TargetApply.h), and a run
// makes one itself for a change it serves without the target (a relation
// that is not configured, an error before the target was asked); each run
// takes every outcome in one place (the online run's Consume, the package
// apply's Answer).
//
// Kinds:
//   Applied    the target did the change's work; Letter is the action it
//              was applied as (the target may have turned an insert into an
//              update and back), Column its statistics column
//   Held       the target holds the change already (an earlier run applied
//              it), or there was nothing to apply: served without work,
//              counted as applied
//   Failed     a replication error (EMirrovanError: key failures, conflicts,
//              classified database errors, a relation without a primary key):
//              the change is handled, with its error, its statistics column
//              (S_CONFLICT for code 1, else S_ERROR) and the target's
//              conflict record
//   Kept       any other error (a lost connection, a lock conflict, a script
//              file that cannot be written, a failed read of the source): the
//              change keeps its bit for the next run; Error is the error
//   Withdrawn  never handed: its target stopped before the change's turn
//              (the statement of a change held after a Kept one)
//
// Classify is the one place an error of a change is turned into its
// outcome.
#include <cstdint>
#include <exception>
#include <string>

#include "base/DateTime.h"
#include "engine/RunStatistics.h"

namespace mirro {

// A change as a run hands it to a target.
struct TChangeTicket {
    int32_t SeqId = 0;
    int32_t RelationId = 0;
    char Letter = ' ';         // the action letter when handed
    std::string RelationName;  // the log row's RELATIONNAME, for the error lines
    int64_t Start = 0;         // the millisecond clock when the run took the change up
};

struct TChangeOutcome {
    enum class TKind { Applied, Held, Failed, Kept, Withdrawn };

    TKind Kind = TKind::Applied;
    TChangeTicket Change;
    char Letter = ' ';  // Applied, Held: the action it was applied as
    TRunStatistics::TColumn Column = TRunStatistics::kNone;
    // Failed: the error's code, text and whether the change cannot be
    // carried at all (EMirrovanError::ToManualLog); At: when it failed.
    int32_t Code = 0;
    std::string Message;
    bool ToManualLog = false;
    TDateTime At = 0;
    std::string Conflict;      // the target's conflict record (Failed), empty when none
    std::exception_ptr Error;  // Kept: the error
    int64_t Msec = 0;          // milliseconds from Start to the end of the change's work

    bool Handled() const { return Kind == TKind::Applied || Kind == TKind::Held || Kind == TKind::Failed; }

    static TChangeOutcome AppliedAs(const TChangeTicket& change, char letter, int64_t msec);
    static TChangeOutcome HeldAlready(const TChangeTicket& change, int64_t msec = 0);
    static TChangeOutcome WithdrawnOf(const TChangeTicket& change);
    // The outcome of a change whose work raised error: Failed for an
    // EMirrovanError, Kept for any other. now: the time it failed.
    static TChangeOutcome Classify(const TChangeTicket& change, std::exception_ptr error, TDateTime now,
                                   std::string conflict = std::string(), int64_t msec = 0);
};

}  // namespace mirro
