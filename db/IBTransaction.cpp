/*
 * Owns one transaction handle and takes it from start to end; a nonzero handle_ is what counts as
 * active. The object stands between two lists: it registers with its database, which can call back
 * before a disconnect or when it is destroyed, and it keeps its own clients, which hear from it
 * before a final commit or rollback. Starting needs an active database and builds the parameter
 * block from Params. The public ending methods share EndTransaction, where the retaining forms
 * skip the client notice and keep the handle.
 */
#include "db/IBTransaction.h"

#include <algorithm>

#include "db/IBDatabase.h"
#include "db/IBError.h"

namespace mirro {

TIBTransaction::TIBTransaction(TIBDatabase* database) { SetDefaultDatabase(database); }

TIBTransaction::~TIBTransaction() {
    // The rollback status is not looked at, because a destructor must not throw. Clients get their
    // notice while the handle is still valid.
    if (InTransaction()) {
        NotifyEnd();
        TStatusVector status;
        isc_rollback_transaction(status.get(), &handle_);
        handle_ = 0;
    }
    // The list is copied and emptied first, so a client that calls RemoveClient from
    // TransactionDestroyed does not disturb the loop.
    auto clients = clients_;
    clients_.clear();
    for (auto* c : clients) c->TransactionDestroyed();
    if (database_) database_->RemoveClient(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
    if (database == database_) return;
    // A running transaction belongs to the attachment it was started on, so the database may
    // change only between transactions.
    if (InTransaction()) throw EIBClientError("Cannot change the database of an active transaction");
    if (database_) database_->RemoveClient(this);
    database_ = database;
    if (database_) database_->AddClient(this);
}

void TIBTransaction::AddClient(TIBTransactionClient* client) {
    // Adding a client twice has no effect, so it is notified once per end.
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TIBTransaction::RemoveClient(TIBTransactionClient* client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void TIBTransaction::CheckInTransaction() const {
    if (!InTransaction()) throw EIBClientError("Transaction is not active");
}

std::string TIBTransaction::BuildTPB(const TIBParamList& params) {
    if (params.Count() == 0) return {};
    std::string tpb(1, static_cast<char>(isc_tpb_version3));
    for (const auto& line : params.Lines()) {
        std::string word = IBUpperCase(TIBParamList::LineName(line));
        if (word.empty()) continue;
        // Both spellings are accepted: "isc_tpb_read" becomes "ISC_TPB_READ", and dropping its
        // first 8 characters leaves "READ".
        if (word.rfind("ISC_TPB_", 0) == 0) word = word.substr(8);
        char tag;
        if (word == "READ")
            tag = isc_tpb_read;
        else if (word == "WRITE")
            tag = isc_tpb_write;
        else if (word == "READ_COMMITTED")
            tag = isc_tpb_read_committed;
        else if (word == "REC_VERSION")
            tag = isc_tpb_rec_version;
        else if (word == "NO_REC_VERSION")
            tag = isc_tpb_no_rec_version;
        else if (word == "WAIT")
            tag = isc_tpb_wait;
        else if (word == "NOWAIT")
            tag = isc_tpb_nowait;
        else if (word == "CONCURRENCY")
            tag = isc_tpb_concurrency;
        else if (word == "CONSISTENCY")
            tag = isc_tpb_consistency;
        else if (word == "AUTOCOMMIT")
            tag = isc_tpb_autocommit;
        else if (word == "IGNORE_LIMBO")
            tag = isc_tpb_ignore_limbo;
        else if (word == "NO_AUTO_UNDO")
            tag = isc_tpb_no_auto_undo;
        else
            throw EIBClientError("Unknown transaction parameter \"" + TIBParamList::LineName(line) + "\"");
        tpb += tag;
    }
    return tpb;
}

void TIBTransaction::StartTransaction() {
    if (InTransaction()) throw EIBClientError("Transaction is already active");
    if (!database_) throw EIBClientError("Transaction has no database");
    database_->CheckActive();
    std::string tpb = BuildTPB(params_);
    TStatusVector status;
    // The start works on a local handle, and handle_ is set after CheckStatus returns. An
    // exception on the way therefore leaves the object inactive.
    isc_tr_handle handle = 0;
    isc_start_transaction(status.get(), &handle, 1, database_->Handle(), static_cast<int>(tpb.size()),
                          tpb.empty() ? nullptr : tpb.data());
    database_->CheckStatus(status);
    handle_ = handle;
}

void TIBTransaction::NotifyEnd() {
    // A callback may remove clients from clients_. The loop runs over a copy and looks each one up
    // again, so a client removed meanwhile is not called.
    auto clients = clients_;
    for (auto* c : clients)
        if (std::find(clients_.begin(), clients_.end(), c) != clients_.end()) c->BeforeTransactionEnd();
}

void TIBTransaction::EndTransaction(TTransactionAction action) {
    CheckInTransaction();
    TStatusVector status;
    switch (action) {
        case TTransactionAction::Commit:
            NotifyEnd();
            isc_commit_transaction(status.get(), &handle_);
            break;
        case TTransactionAction::Rollback:
            NotifyEnd();
            isc_rollback_transaction(status.get(), &handle_);
            break;
        case TTransactionAction::CommitRetaining:
            isc_commit_retaining(status.get(), &handle_);
            break;
        case TTransactionAction::RollbackRetaining:
            isc_rollback_retaining(status.get(), &handle_);
            break;
    }
    // When the connection still exists, a failed commit leaves handle_ as it is, so the caller can
    // still roll back. The clients have been notified by then.
    if (status.Failed()) {
        EIBInterBaseError error = EIBInterBaseError::FromStatus(status.data);
        // A transaction whose connection is gone cannot be ended or used again.
        if (IsConnectionLostError(error)) {
            handle_ = 0;
            if (database_) database_->MarkConnectionLost();
        }
        throw error;
    }
    if (action == TTransactionAction::Commit || action == TTransactionAction::Rollback) handle_ = 0;
}

void TIBTransaction::Commit() { EndTransaction(TTransactionAction::Commit); }
void TIBTransaction::CommitRetaining() { EndTransaction(TTransactionAction::CommitRetaining); }
void TIBTransaction::Rollback() { EndTransaction(TTransactionAction::Rollback); }
void TIBTransaction::RollbackRetaining() { EndTransaction(TTransactionAction::RollbackRetaining); }

// An unforced close follows defaultAction_ and lets errors out, while a forced one drops the
// handle whatever the rollback returns.
void TIBTransaction::BeforeDatabaseDisconnect(bool force) {
    if (!InTransaction()) return;
    if (force) {
        NotifyEnd();
        TStatusVector status;
        isc_rollback_transaction(status.get(), &handle_);
        handle_ = 0;
        return;
    }
    // Retaining actions would keep the transaction open across the detach: end it for good.
    TTransactionAction action = defaultAction_ == TTransactionAction::CommitRetaining     ? TTransactionAction::Commit
                                : defaultAction_ == TTransactionAction::RollbackRetaining ? TTransactionAction::Rollback
                                                                                          : defaultAction_;
    EndTransaction(action);
}

// With both fields cleared, the destructor later skips the rollback and does not touch the
// destroyed database.
void TIBTransaction::DatabaseDestroyed() {
    handle_ = 0;  // the attachment and every handle under it are gone
    database_ = nullptr;
}

}  // namespace mirro
