#pragma once
// One-value queries beside DbSession.h's statements (header-only, as that).
#include <string>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/support/DbSession.h"

namespace mirro::test {

// First column of the first row as text ("<null>" for null, "<none>" without a row).
inline std::string Query(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::string result = q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
    q.Close();
    tr.Commit();
    return result;
}

}  // namespace mirro::test
