#pragma once
// Shared pieces of the installation and removal of the replication objects
// (TMirrovan::CreateSystemObjects, DropSystemObjects, CleanSystemData, the
// server-user operations).
//
// EAbortSilently: raised by the object operations for a database that
// carries no replication objects (a text-file target, DBTYPE other than 0);
// callers treat it as a cancellation and show nothing.
//
// TConfigTransactionScope: the replicator's configuration transaction for
// one operation. An idle transaction is started by the constructor; Commit()
// commits it (without retaining); when the scope ends without Commit (an
// error), a transaction started here is rolled back, an error of a lost
// connection swallowed. A transaction that was already active is left as it
// is in both cases.
#include <string>

#include "base/Exception.h"

namespace mirro {

class TMirrovan;

class EAbortSilently : public Exception {
public:
    EAbortSilently() : Exception("Operation aborted") {}
};

class TConfigTransactionScope {
public:
    explicit TConfigTransactionScope(TMirrovan& replicator);
    ~TConfigTransactionScope();
    TConfigTransactionScope(const TConfigTransactionScope&) = delete;
    TConfigTransactionScope& operator=(const TConfigTransactionScope&) = delete;

    void Commit();
    bool Started() const { return started_; }

private:
    TMirrovan& replicator_;
    bool started_ = false;
    bool done_ = false;
};

// REPLUSER as stored, used and compared everywhere: trailing blanks removed,
// upper case (the server's login names are upper case).
std::string NormalizeReplUser(const std::string& user);

}  // namespace mirro
