/*
 * Keeps competing runs off one key by locking a table row for the lifetime of an object. Acquire
 * looks once for the table, then makes sure the key's row exists through a short transaction that
 * commits at once, and last locks that row in the member transaction. Further Acquire calls add
 * their rows to the same transaction, so the keys held are given up together when the destructor
 * rolls it back.
 */
#include "engine/RunLock.h"

#include <ibase.h>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

constexpr const char* kRunLockWord = "RUNLOCK";

// The key is locked by another transaction.
bool IsLockConflict(const EIBError& e) {
    const auto* server = dynamic_cast<const EIBInterBaseError*>(&e);
    // The first three codes report a row that another transaction has in hand; the last two report
    // that the same key was inserted first. An error that is no server error gives a null cast and
    // counts as no conflict.
    return server != nullptr && (server->HasGDSCode(isc_lock_conflict) || server->HasGDSCode(isc_deadlock) ||
                                 server->HasGDSCode(isc_update_conflict) || server->HasGDSCode(isc_no_dup) ||
                                 server->HasGDSCode(isc_unique_key_violation));
}

}  // namespace

TRunLock::TRunLock(TMirrovan& replicator, TIBDatabase& database, std::string prefix)
    : replicator_(replicator), database_(database), prefix_(std::move(prefix)), transaction_(&database) {
    // With nowait a held row raises an error at once. With read_committed this long transaction
    // also sees key rows committed after it began, which a second Acquire depends on.
    transaction_.Params().Assign({"write", "read_committed", "rec_version", "nowait"});
}

TRunLock::~TRunLock() {
    try {
        // Rolling back frees the locked rows. An exception must not leave a destructor, so a
        // failure here is swallowed.
        if (transaction_.InTransaction()) replicator_.Rollback(transaction_, false, true);
    } catch (...) {
    }
}

bool TRunLock::Acquire(int32_t schemaId, int32_t groupId, int32_t dbId) {
    if (available_ < 0) {
        // The answer is kept in available_, so later calls neither query nor log again.
        available_ = replicator_.RelationExists(database_, prefix_ + kRunLockWord) ? 1 : 0;
        if (available_ == 0)
            replicator_.LogDB(3, Format("Table \"{}{}\" is missing: runs that serve the same target are not kept "
                                        "apart; create the system objects again to add it",
                                        prefix_, kRunLockWord));
    }
    if (available_ == 0) return true;
    const std::string table = TMirrovan::QuoteName(database_.SQLDialect(), prefix_ + kRunLockWord);
    const std::string key = Format("SCHEMAID={} AND GROUPID={} AND DBID={}", schemaId, groupId, dbId);

    // The key's row, committed at once (a row that exists is left as it is).
    {
        // The row needs a transaction of its own: inserted in transaction_, it would stay
        // invisible to other runs and vanish with the final rollback.
        TIBTransaction insert(&database_);
        insert.Params().Assign({"write", "read_committed", "rec_version", "nowait"});
        replicator_.StartTransaction(insert);
        try {
            // RDB$DATABASE holds exactly one row, so the SELECT yields one row to insert, or none
            // when the key exists.
            replicator_.ExecSQL(database_,
                                Format("INSERT INTO {0} (SCHEMAID,GROUPID,DBID) SELECT {1},{2},{3} FROM RDB$DATABASE "
                                       "WHERE NOT EXISTS (SELECT 1 FROM {0} WHERE {4})",
                                       table, schemaId, groupId, dbId, key),
                                &insert);
            replicator_.Commit(insert, false);
        } catch (const EIBError& e) {
            // After a conflict the code goes on to the lock attempt below, which decides the
            // result.
            replicator_.Rollback(insert, false, true);
            // Another run is inserting the same row right now.
            if (!IsLockConflict(e)) throw;
        }
    }

    // A transaction left open by an earlier Acquire is used again; ending it would release the
    // keys already held.
    if (!transaction_.InTransaction()) replicator_.StartTransaction(transaction_);
    try {
        TIBSQL lock(&database_, &transaction_);
        lock.SetSQL(Format("SELECT SCHEMAID FROM {} WHERE {} WITH LOCK", table, key));
        replicator_.SQLExecQuery(lock);
        // WITH LOCK takes the lock as the row is fetched, so a row found here is a row locked.
        const bool found = !lock.Eof();
        lock.Close();
        // A row still being inserted by another run is not visible yet.
        return found;
    } catch (const EIBError& e) {
        // The transaction stays open, so a refused key does not cost the run its earlier ones.
        if (IsLockConflict(e)) return false;
        throw;
    }
}

}  // namespace mirro
