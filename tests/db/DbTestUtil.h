#pragma once
// Shared by the db tests: a connection to a throw-away database under the
// test login, and a one-shot statement runner.
#include <memory>
#include <string>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/support/Credentials.h"
#include "tests/support/TempDatabase.h"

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

// First column of the first row as text ("<null>" for null, "<none>" without row).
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
