/*
 * Builds the record of what became of a change, one function for each way it can end. Classify
 * sorts errors by their exception type; the other functions cover changes that ended without one.
 */
#include "engine/apply/ChangeOutcome.h"

#include "engine/MirrovanError.h"

namespace mirro {

TChangeOutcome TChangeOutcome::AppliedAs(const TChangeTicket& change, char letter, int64_t msec) {
    TChangeOutcome outcome;
    outcome.Kind = TKind::Applied;
    outcome.Change = change;
    outcome.Letter = letter;
    outcome.Column = TRunStatistics::AppliedColumn(letter);
    outcome.Msec = msec;
    return outcome;
}

TChangeOutcome TChangeOutcome::HeldAlready(const TChangeTicket& change, int64_t msec) {
    // Only the kind differs from an applied change, so the statistics column still follows the
    // ticket's letter.
    TChangeOutcome outcome = AppliedAs(change, change.Letter, msec);
    outcome.Kind = TKind::Held;
    return outcome;
}

TChangeOutcome TChangeOutcome::WithdrawnOf(const TChangeTicket& change) {
    TChangeOutcome outcome;
    // Column stays kNone and Msec 0, so the record carries nothing to count.
    outcome.Kind = TKind::Withdrawn;
    outcome.Change = change;
    outcome.Letter = change.Letter;
    return outcome;
}

TChangeOutcome TChangeOutcome::Classify(const TChangeTicket& change, std::exception_ptr error, TDateTime now,
                                        std::string conflict, int64_t msec) {
    TChangeOutcome outcome;
    outcome.Change = change;
    outcome.Letter = change.Letter;
    outcome.Msec = msec;
    try {
        // Rethrowing gives access to the exception's type. The pointer must not be null.
        std::rethrow_exception(error);
    } catch (const EMirrovanError& e) {
        outcome.Kind = TKind::Failed;
        outcome.Column = e.Code() == 1 ? TRunStatistics::kConflict : TRunStatistics::kError;
        outcome.Code = e.Code();
        outcome.Message = e.what();
        outcome.ToManualLog = e.ToManualLog();
        outcome.At = now;
        outcome.Conflict = std::move(conflict);
    } catch (...) {
        // The conflict text is not taken over here, and Column stays kNone because the change is
        // not finished.
        outcome.Kind = TKind::Kept;
        outcome.Error = error;
    }
    return outcome;
}

}  // namespace mirro
