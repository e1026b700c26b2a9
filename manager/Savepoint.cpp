/*
 * Issues the savepoint statements as SQL on the caller's transaction, with a flag that turns the
 * destructor's rollback off.
 */
#include "manager/Savepoint.h"

#include <utility>

#include "db/IBSQL.h"

namespace mirro::man {

TSavepoint::TSavepoint(TIBDatabase& database, TIBTransaction& transaction, std::string name)
    : database_(database), transaction_(transaction), name_(std::move(name)) {
    Run("SAVEPOINT " + name_);
}

TSavepoint::~TSavepoint() {
    if (released_) return;
    try {
        Run("ROLLBACK TO SAVEPOINT " + name_);
    } catch (...) {
        // the error that ended the work is the one reported
    }
}

void TSavepoint::Release() {
    // ONLY leaves savepoints set after this one alone; the flag follows the statement, so a failed
    // release still rolls back.
    Run("RELEASE SAVEPOINT " + name_ + " ONLY");
    released_ = true;
}

void TSavepoint::Run(const std::string& sql) {
    TIBSQL q(&database_, &transaction_);
    q.SetSQL(sql);
    q.ExecQuery();
}

}  // namespace mirro::man
