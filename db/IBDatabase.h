#pragma once
// TIBDatabase: one connection (attachment) to a Firebird database.
//   DatabaseName   "host:path", "host/port:path" (server) or a plain file path
//                  (opened in-process by the embedded engine)
//   Params         "name=value" lines: user_name, password, sql_role_name, lc_ctype
//                  (also: user, role, sql_dialect); other names raise EIBClientError
//   SQLDialect     the dialect in which statements are prepared; after Open it is
//                  the database's own dialect; before CreateDatabase it chooses the
//                  new database's dialect (default 3)
// Open/Close attach and detach; Close first closes the statements and ends the
// transactions that use the connection (each by its DefaultAction). TestConnected
// probes the attachment with a database-information request and, when the server
// does not answer, force-closes it and answers false. ForceClose drops the
// attachment without raising, also when the server is gone.
// Lost connection: every call of this layer on the connection that fails with
// an error meaning the connection is gone (IsConnectionLostError) marks it
// lost before raising. A lost connection is closed on the client side at once
// (no later call on it can wait for the server); it stays Connected until it
// is closed, and TestConnected, Close and ForceClose then only release it,
// without a request to the server.
// While the process has an attachment pool (AttachmentPool.h), Close hands a
// sound attachment to it instead of detaching, and Open takes one from it.
// The database owns one default transaction (parameters "write",
// "read_committed", "rec_version", "wait"), used by statements that are given no
// transaction of their own. One thread uses a connection at a time.
// The destructor closes the connection without raising.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ibase.h>

#include "db/IBClients.h"
#include "db/IBParamList.h"

namespace mirro {

class TIBTransaction;
struct TStatusVector;

class TIBDatabase {
public:
    using THandler = std::function<void(TIBDatabase&)>;

    TIBDatabase();
    explicit TIBDatabase(const std::string& databaseName);
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name);  // EIBClientError while connected
    TIBParamList& Params() { return params_; }
    const TIBParamList& Params() const { return params_; }
    int SQLDialect() const { return sqlDialect_; }
    void SetSQLDialect(int dialect);                    // 1..3
    int DBSQLDialect() const { return dbSqlDialect_; }  // dialect of the database itself (after Open)

    void Open();
    void Close();
    bool Connected() const { return handle_ != 0; }
    void SetConnected(bool connected) { connected ? Open() : Close(); }
    bool TestConnected();
    void ForceClose();
    bool ConnectionLost() const { return lost_; }
    // Marks the connection lost and closes its client side (see above).
    void MarkConnectionLost();
    // Raises the error of a failed call on this connection (nothing when the
    // status holds none); an error that means the connection is gone marks it
    // lost first.
    void CheckStatus(const TStatusVector& status);
    // Marks the connection lost when the error, raised by a call on it, means
    // that it is gone.
    void NoteError(const std::exception& error);

    // Creates the database named by DatabaseName and stays attached to it.
    // pageSize 0 and charset "" leave the server's defaults.
    void CreateDatabase(int pageSize = 0, const std::string& charset = "");
    // Drops the connected database (the file is removed by the server).
    void DropDatabase();

    TIBTransaction& DefaultTransaction() { return *defaultTransaction_; }
    // Replaces the default transaction by a new one with these parameter lines.
    void ResetDefaultTransaction(const TIBParamList& params);

    // Raised events: before attaching, after attaching, before detaching, after detaching.
    THandler BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

    // For the other classes of this layer.
    isc_db_handle* Handle() { return &handle_; }
    void CheckActive() const;    // EIBClientError "Database not connected"
    void CheckInactive() const;  // EIBClientError "Database already connected"
    void AddClient(TIBDatabaseClient* client);
    void RemoveClient(TIBDatabaseClient* client);

private:
    std::string BuildDPB(bool forCreate, int pageSize, const std::string& charset) const;
    void ReadDialect();
    void NotifyDisconnect(bool force);

    std::string databaseName_;
    TIBParamList params_;
    int sqlDialect_ = 3;
    int dbSqlDialect_ = 3;
    isc_db_handle handle_ = 0;
    std::string poolKey_;  // name and parameters of an attachment made by Open while a pool exists
    bool lost_ = false;
    std::vector<TIBDatabaseClient*> clients_;
    std::unique_ptr<TIBTransaction> defaultTransaction_;
};

}  // namespace mirro
