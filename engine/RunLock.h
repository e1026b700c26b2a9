#pragma once
// TRunLock: keeps runs that serve the same log for the same target apart,
// across processes and machines.
//
// The lock of (SCHEMAID, GROUPID, target DBID) is that key's row of the
// database's RUNLOCK table (object prefix + "RUNLOCK"), locked with
// SELECT ... WITH LOCK in a transaction of its own that the object holds
// until it is destroyed (then rolled back: nothing is written for good). The
// server ends the lock with the transaction, also when the connection is
// lost or the process is killed. Nothing waits: a key another run holds is
// refused, and that run's caller skips the target with a log line. A run
// takes its locks before it reads the log, so it never works from a view
// older than the previous run's end.
//
// The online run and the package build lock in the source database (they
// share the keys, so an online run and a package build of one target exclude
// each other as well), the offline target run in the target database.
//
// A database whose objects predate the table cannot be locked: the first
// Acquire logs that once on DBLog channel 3 and every Acquire succeeds.
#include <cstdint>
#include <memory>
#include <string>

#include "db/IBTransaction.h"

namespace mirro {

class TMirrovan;
class TIBDatabase;

class TRunLock {
public:
    TRunLock(TMirrovan& replicator, TIBDatabase& database, std::string prefix);
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    // True when this run now holds the key (or the database has no lock
    // table); false when another run holds it. Other errors are raised.
    bool Acquire(int32_t schemaId, int32_t groupId, int32_t dbId);

private:
    TMirrovan& replicator_;
    TIBDatabase& database_;
    std::string prefix_;
    int available_ = -1;  // -1 not yet looked at, 0 no table, 1 table present
    TIBTransaction transaction_;
};

}  // namespace mirro
