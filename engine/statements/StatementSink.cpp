/*
 * Executes through the replicator first, then closes if nothing was thrown.
 */
#include "engine/statements/StatementSink.h"

#include "db/IBSQL.h"
#include "engine/Mirrovan.h"

namespace mirro {

void TRunNow::Execute(TIBSQL& statement) {
    replicator_.SQLExecQuery(statement);
    statement.Close();
}

}  // namespace mirro
