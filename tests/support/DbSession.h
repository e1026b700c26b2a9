#pragma once
// Connections under the test login and one-shot statements. Header-only:
// the tests that use it link mirro_db themselves (mirro_test_support does
// not).
#include <memory>
#include <string>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/support/Credentials.h"

namespace mirro::test {

inline void SetLogin(TIBDatabase& db) {
    Login login = Credentials();
    db.Params().SetValue("user_name", login.user);
    db.Params().SetValue("password", login.password);
}

inline std::unique_ptr<TIBDatabase> Connect(const std::string& name) {
    auto db = std::make_unique<TIBDatabase>(name);
    SetLogin(*db);
    db->Open();
    return db;
}

// Runs one statement in its own transaction and commits it.
inline void Exec(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecQuery();
    tr.Commit();
}

}  // namespace mirro::test
