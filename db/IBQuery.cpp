/*
 * Runs the statement once, closing the data set before and any open cursor after.
 */
#include "db/IBQuery.h"

namespace mirro {

void TIBQuery::ExecSQL() {
    Close();
    QSelect().ExecQuery();
    if (QSelect().Open()) QSelect().Close();
}

}  // namespace mirro
