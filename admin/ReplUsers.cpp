// Replication users on the database servers, and the object and user
// operations applied to every SCHEMADB row of one database.
//
// A replication user is a server login, managed through the services
// manager under the database's administrator account. Its name is used in
// upper case everywhere (the triggers compare it with USER); the server's
// administrator SYSDBA is never created, changed or removed here.
#include <set>
#include <vector>

#include "admin/SystemObjects.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBSecurityService.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// Creates and drops replication logins on the database servers, and repeats object and login
// operations for a whole database. The per-row methods read the login from SCHEMADB, open a
// services-manager session and change the login through it. The per-database methods first collect
// the SCHEMADB rows, then call the per-row methods with each row's ids. Configuration reads run
// inside a TConfigTransactionScope; a nested scope joins the transaction already running, so only
// the scope that started it commits or rolls back.
struct TSchemaDbRow {
    int32_t schemaId, groupId, dbId;
};

// SCHEMADB rows of a database (enabled ones only when enabledOnly).
std::vector<TSchemaDbRow> SchemaDbRows(TMirrovan& r, int32_t dbId, bool enabledOnly) {
    // Rows are copied out so that the query is gone before the caller starts its per-row work,
    // which runs further queries on the same configuration transaction.
    std::vector<TSchemaDbRow> rows;
    TIBSQL q(&r.CfgDatabase(), &r.ConfigTransaction());
    q.SetSQL(Format("SELECT * FROM {} WHERE DBID={}{}", r.ConfigTableName("SCHEMADB"), dbId,
                    enabledOnly ? " AND DISABLED='N'" : ""));
    r.SQLExecQuery(q);
    while (!q.Eof()) {
        rows.push_back({q.FieldByName("SCHEMAID").AsInteger(), q.FieldByName("GROUPID").AsInteger(),
                        q.FieldByName("DBID").AsInteger()});
        r.SQLNext(q);
    }
    return rows;
}

struct TReplLogin {
    bool found = false;
    std::string user;      // upper case
    std::string password;  // clear
};

// The SCHEMADB row's replication login; dbId is the source for group 0.
TReplLogin ReadReplLogin(TMirrovan& r, int32_t schemaId, int32_t groupId, int32_t dbId) {
    TVariant row = r.QueryValue(r.CfgDatabase(), Format("SELECT REPLUSER,REPLROLE,REPLPSW FROM {} WHERE SCHEMAID={} "
                                                        "AND GROUPID={} AND DBID={}",
                                                        r.ConfigTableName("SCHEMADB"), schemaId, groupId, dbId));
    TReplLogin login;
    if (row.IsNull() || row.Items()[0].IsNull()) return login;
    login.user = NormalizeReplUser(row.Items()[0].AsString());
    // A REPLUSER of blanks only normalizes to an empty name and counts as not found, just like a
    // NULL one or a missing row.
    login.found = !login.user.empty();
    if (!row.Items()[2].IsNull()) {
        std::string clear = TMirrovan::ScramblePassword(row.Items()[2].AsString(), false);
        clear = r.ExpandSecret(clear, nullptr, "", "REPLPSW");
        login.password = TMirrovan::ScramblePassword(clear, false);
    }
    return login;
}

bool IsServerAdministrator(const std::string& user) { return SameText(user, "SYSDBA"); }

}  // namespace

// Fetches the server's user list anew on each call and scans it, ignoring trailing blanks in both
// names.
bool TMirrovan::ServerUserExists(TIBSecurityService& service, const std::string& userName) {
    service.DisplayUsers();
    std::string previous;
    for (const TUserInfo& user : service.UserInfo()) {
        // An empty name or a repeat of the preceding name marks the end of the list: with A, B, B
        // the scan stops at the second B.
        if (user.UserName.empty() || user.UserName == previous) break;
        if (SameText(TrimRight(user.UserName), TrimRight(userName))) return true;
        previous = user.UserName;
    }
    return false;
}

void TMirrovan::CreateServerObjects(int32_t schemaId, int32_t groupId, int32_t dbId) {
    TConfigTransactionScope scope(*this);
    // Group 0 stands for the schema's source, so the dbId passed in is replaced before both the
    // connection and the SCHEMADB lookup use it.
    if (groupId == 0) dbId = GetSourceDBId(schemaId);
    TIBSecurityService service;
    std::string fileName;
    ConnectDatabaseService(service, dbId, fileName);
    if (service.Active()) {
        TReplLogin login = ReadReplLogin(*this, schemaId, groupId, dbId);
        if (!login.found)
            RaiseMirrovanError(Format("REPLUSER not defined or SCHEMADB record not found SchemaId: {}, GroupId: {}, "
                                      "DBId: {}",
                                      schemaId, groupId, dbId),
                               1);
        if (!IsServerAdministrator(login.user)) {
            // Name and password are set before the branch because both outcomes need them: a rerun
            // gives an existing login the configured password again instead of failing on a
            // duplicate.
            service.UserName = login.user;
            service.Password = login.password;
            if (ServerUserExists(service, login.user)) {
                service.ModifyUser();
            } else {
                VerboseLog(Format("Creating {} \"{}\"", "USER", login.user));
                service.LastName = "Replicator";
                service.AddUser();
            }
        }
        service.Detach();
    }
    scope.Commit();
}

void TMirrovan::DropServerObjects(int32_t schemaId, int32_t groupId, int32_t dbId) {
    TConfigTransactionScope scope(*this);
    if (groupId == 0) dbId = GetSourceDBId(schemaId);
    TIBSecurityService service;
    std::string fileName;
    ConnectDatabaseService(service, dbId, fileName);
    if (service.Active()) {
        TReplLogin login = ReadReplLogin(*this, schemaId, groupId, dbId);
        // Unlike creation, a missing SCHEMADB login is no error here. The server's user list is
        // fetched last, only when there is a name that may be dropped.
        if (login.found && !IsServerAdministrator(login.user) && ServerUserExists(service, login.user)) {
            VerboseLog(Format("Dropping {} \"{}\"", "USER", login.user));
            service.UserName = login.user;
            service.DeleteUser();
        }
        service.Detach();
    }
    scope.Commit();
}

void TMirrovan::CreateSystemObjectsForDatabase(int32_t dbId, int32_t keyLength) {
    TConfigTransactionScope scope(*this);
    // An exception from one row ends the loop. Statements already committed in the database stay,
    // and a rerun creates what is still missing.
    for (const TSchemaDbRow& row : SchemaDbRows(*this, dbId, true))
        CreateSystemObjects(row.schemaId, keyLength, row.groupId, row.dbId);
    scope.Commit();
}

void TMirrovan::CreateServerObjectsForDatabase(int32_t dbId) {
    TConfigTransactionScope scope(*this);
    for (const TSchemaDbRow& row : SchemaDbRows(*this, dbId, true))
        CreateServerObjects(row.schemaId, row.groupId, row.dbId);
    scope.Commit();
}

void TMirrovan::DropServerObjectsForDatabase(int32_t dbId) {
    TConfigTransactionScope scope(*this);
    // Disabled rows are included, since their logins may still exist. Rows may share a login: if
    // two name REPL, the first deletes it and the second finds no such user and skips it.
    for (const TSchemaDbRow& row : SchemaDbRows(*this, dbId, false))
        DropServerObjects(row.schemaId, row.groupId, row.dbId);
    scope.Commit();
}

void TMirrovan::DropSystemObjectsForDatabase(int32_t dbId, bool triggersOnly) {
    std::vector<TSchemaDbRow> rows;
    {
        // This scope covers only the reading, so a configuration transaction started here has
        // ended before the first drop.
        TConfigTransactionScope scope(*this);
        rows = SchemaDbRows(*this, dbId, false);
        scope.Commit();
    }
    for (const TSchemaDbRow& row : rows) DropSystemObjects(row.schemaId, row.groupId, row.dbId, triggersOnly);

    // Schemas the database's own CONFIG table still names, also those the
    // configuration no longer has.
    std::set<int32_t> schemas;
    {
        TConfigTransactionScope scope(*this);
        TIBDatabase database;
        std::string prefix;
        ConnectAdminDatabase(database, dbId, prefix);
        // Checked after the first pass, which may have removed the table; without it the set stays
        // empty and the second pass does nothing.
        if (database.Connected() && RelationExists(database, prefix + "CONFIG")) {
            TIBSQL q(&database, &database.DefaultTransaction());
            StartTransaction(database.DefaultTransaction());
            q.SetSQL("SELECT DISTINCT(SCHEMAID) FROM " + QuoteName(database.SQLDialect(), prefix + "CONFIG"));
            SQLExecQuery(q);
            while (!q.Eof()) {
                schemas.insert(q.Fields(0).AsInteger());
                SQLNext(q);
            }
            q.Close();
            Commit(database.DefaultTransaction(), false);
        }
        scope.Commit();
    }
    for (int32_t schemaId : schemas) DropSystemObjects(schemaId, 0, dbId, triggersOnly);
}

}  // namespace mirro
