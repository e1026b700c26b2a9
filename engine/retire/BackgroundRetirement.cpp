/*
 * Retires a batch over a second connection, on a thread that Start launches and Wait collects. The
 * thread works with connection_ and served_ only, while lost_ is written in Wait on the caller's
 * side, once the result is in. Without a successful Connect, Start answers false and Wait gives an
 * outcome that is not retired.
 */
#include "engine/retire/BackgroundRetirement.h"

#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/SecondConnection.h"
#include "engine/ServerGuards.h"

namespace mirro {

TBackgroundRetirement::TBackgroundRetirement(TIBDatabase& source, std::string prefix)
    : source_(source), prefix_(std::move(prefix)) {}

// The thread uses served_ and connection_, so it must end before either goes. A get() here could
// rethrow the thread's exception; wait() does not.
TBackgroundRetirement::~TBackgroundRetirement() {
    if (work_.valid()) work_.wait();
    served_.reset();
    if (connection_) {
        try {
            connection_->Close();
        } catch (...) {
            connection_->ForceClose();
        }
    }
}

void TBackgroundRetirement::Connect() {
    if (connection_) return;
    std::unique_ptr<TIBDatabase> connection = OpenSecondConnection(source_);
    if (!connection) return;
    // Its transactions wait for locks as the run's own do.
    connection->ResetDefaultTransaction(source_.DefaultTransaction().Params());
    served_ = std::make_unique<TLogRetirement>(*connection, prefix_, TLogRetirement::TForm::Served);
    // Set last, because Usable tests this pointer: an exception further up leaves the object
    // unusable. The reference held by served_ stays good, as only the pointer moves.
    connection_ = std::move(connection);
}

bool TBackgroundRetirement::Start(int32_t schemaId, std::vector<int32_t> seqIds, int32_t dbMask) {
    // A finished batch still counts as in flight until Wait takes its result.
    if (!Usable() || work_.valid()) return false;
    try {
        work_ = std::async(std::launch::async, [this, schemaId, list = std::move(seqIds), dbMask] {
            return Retire(schemaId, list, dbMask);
        });
    } catch (const std::exception&) {
        // No thread to be had: the caller retires the batch itself.
        return false;
    }
    return true;
}

TBackgroundRetirement::TOutcome TBackgroundRetirement::Wait() {
    if (!work_.valid()) return TOutcome();
    const TResult result = work_.get();
    if (result.ConnectionLost) lost_ = true;
    return result.Outcome;
}

TBackgroundRetirement::TResult TBackgroundRetirement::Retire(int32_t schemaId, const std::vector<int32_t>& seqIds,
                                                             int32_t dbMask) {
    TResult result;
    TIBTransaction& transaction = connection_->DefaultTransaction();
    try {
        transaction.StartTransaction();
        result.Outcome.Totals = served_->RetireAll(schemaId, seqIds, dbMask);
        transaction.Commit();
        result.Outcome.Retired = true;
    } catch (const std::exception& e) {
        // Not retired: the caller retires the batch on its own connection.
        result.Outcome = TOutcome();
        result.ConnectionLost = IsConnectionLost(e, connection_.get());
        try {
            // A failing rollback must not replace the result already filled in.
            if (!result.ConnectionLost && transaction.InTransaction()) transaction.Rollback();
        } catch (const std::exception&) {
        }
    }
    return result;
}

}  // namespace mirro
