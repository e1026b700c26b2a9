#pragma once
// TIBTransaction: one transaction on one database (DefaultDatabase).
//   Params   the transaction words, one a line: read, write, read_committed,
//            rec_version, no_rec_version, wait, nowait, concurrency,
//            consistency (also autocommit, ignore_limbo, no_auto_undo);
//            an empty list gives the server's default (write, concurrency,
//            wait); other words raise EIBClientError
//   StartTransaction / Commit / Rollback end or start the transaction;
//   CommitRetaining / RollbackRetaining keep it (and its open cursors) usable.
//   DefaultAction  what happens to an active transaction when its database is
//            closed (Rollback unless set); a forced close always rolls back
//            and ignores errors
// Commit and Rollback first close the cursors of the statements that run in the
// transaction. The destructor rolls back an active transaction (errors ignored).
#include <string>
#include <vector>

#include <ibase.h>

#include "db/IBClients.h"
#include "db/IBParamList.h"

namespace mirro {

class TIBDatabase;

enum class TTransactionAction { Rollback, Commit, RollbackRetaining, CommitRetaining };

class TIBTransaction : public TIBDatabaseClient {
public:
    explicit TIBTransaction(TIBDatabase* database = nullptr);
    ~TIBTransaction();
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    TIBDatabase* DefaultDatabase() const { return database_; }
    void SetDefaultDatabase(TIBDatabase* database);  // EIBClientError while active
    TIBParamList& Params() { return params_; }
    const TIBParamList& Params() const { return params_; }
    TTransactionAction DefaultAction() const { return defaultAction_; }
    void SetDefaultAction(TTransactionAction action) { defaultAction_ = action; }

    void StartTransaction();
    void Commit();
    void CommitRetaining();
    void Rollback();
    void RollbackRetaining();
    bool InTransaction() const { return handle_ != 0; }
    bool Active() const { return InTransaction(); }

    // For the other classes of this layer.
    isc_tr_handle* Handle() { return &handle_; }
    void CheckInTransaction() const;  // EIBClientError "Transaction is not active"
    void AddClient(TIBTransactionClient* client);
    void RemoveClient(TIBTransactionClient* client);

    // Transaction parameter block for a list of words.
    static std::string BuildTPB(const TIBParamList& params);

private:
    void BeforeDatabaseDisconnect(bool force) override;
    void DatabaseDestroyed() override;
    void NotifyEnd();
    void EndTransaction(TTransactionAction action);

    TIBDatabase* database_ = nullptr;
    TIBParamList params_;
    TTransactionAction defaultAction_ = TTransactionAction::Rollback;
    isc_tr_handle handle_ = 0;
    std::vector<TIBTransactionClient*> clients_;
};

}  // namespace mirro
