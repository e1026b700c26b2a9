#pragma once
// Links between a connection, its transactions and the statements that use
// them. An object that keeps handles under a database registers with it, so
// that closing the database frees those handles first and destroying it
// clears the object's pointer; statements register with their transaction in
// the same way, so that ending the transaction closes their cursors.
namespace mirro {

class TIBDatabaseClient {
public:
    // The database is about to detach: free every handle that depends on it.
    // force: the server may be gone; errors must be swallowed.
    virtual void BeforeDatabaseDisconnect(bool force) = 0;
    // The database object is being destroyed: forget it.
    virtual void DatabaseDestroyed() = 0;

protected:
    ~TIBDatabaseClient() = default;
};

class TIBTransactionClient {
public:
    // The transaction is about to commit or roll back (not retaining): close
    // open cursors; the server closes them anyway.
    virtual void BeforeTransactionEnd() = 0;
    // The transaction object is being destroyed: forget it.
    virtual void TransactionDestroyed() = 0;

protected:
    ~TIBTransactionClient() = default;
};

}  // namespace mirro
