#pragma once
// Shared by the admin tests: connections under the test login, one-shot
// statements, and the replication objects installed straight from their texts
// (without a configuration database).
#include <memory>
#include <string>
#include <vector>

#include "admin/SystemObjectsText.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/support/Credentials.h"
#include "tests/support/DbSession.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {

inline std::unique_ptr<TIBDatabase> ConnectAs(const std::string& name, const std::string& user,
                                              const std::string& password, const std::string& role = "") {
    auto db = std::make_unique<TIBDatabase>(name);
    db->Params().SetValue("user_name", user);
    db->Params().SetValue("password", password);
    if (!role.empty()) db->Params().SetValue("sql_role_name", role);
    db->Open();
    return db;
}

inline std::unique_ptr<TIBDatabase> ConnectAdmin(const std::string& name) {
    Login login = Credentials();
    return ConnectAs(name, login.user, login.password);
}

// Rows of a query, each row's columns as texts joined by "|" ("<null>" for null).
inline std::vector<std::string> Rows(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<std::string> rows;
    while (!q.Eof()) {
        std::string row;
        for (size_t i = 0; i < q.FieldCount(); ++i) {
            if (i > 0) row += "|";
            row += q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString();
        }
        rows.push_back(row);
        q.Next();
    }
    q.Close();
    tr.Commit();
    return rows;
}

// First row as text ("<none>" without a row).
inline std::string Query(TIBDatabase& db, const std::string& sql) {
    std::vector<std::string> rows = Rows(db, sql);
    return rows.empty() ? "<none>" : rows.front();
}

// Runs an EXECUTE PROCEDURE statement in its own transaction (committed)
// and returns its first output as text.
inline std::string Call(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::string result = q.FieldCount() == 0 ? "" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
    tr.Commit();
    return result;
}

// Creates every object of the texts, in order, each statement committed.
inline void InstallObjectTexts(TIBDatabase& db, const TObjectNames& names, const TSysObjOptions& options) {
    for (const TSysObjDef& def : SystemObjectDefs(names, options)) {
        if (def.kind == TSysObjKind::Index)
            Exec(db, "CREATE UNIQUE INDEX " + names.Quote(def.name) + " ON " + def.body);
        else if (def.kind == TSysObjKind::ExternalFunction)
            Exec(db, "DECLARE EXTERNAL FUNCTION " + names.Quote(def.name) + " " + def.body);
        else
            Exec(db, std::string("CREATE ") + SysObjKindWord(def.kind) + " " + names.Quote(def.name) + " " + def.body);
    }
}

}  // namespace mirro::test
