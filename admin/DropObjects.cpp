// TMirrovan::DropSystemObjects: removes a schema's relation triggers and
// CONFIG rows from one database and, unless only triggers are to go, its log
// rows and the replication objects that nothing else uses.
//
// Shared objects stay while they are in use: a table that another schema's
// relation triggers write is kept by the dependency test of DropObject, and
// while the database's CONFIG table still holds rows of other schemas no
// shared object is dropped at all (their replication runs call the log
// procedures, which no trigger depends on).
#include <memory>

#include "admin/AdminWork.h"
#include "admin/SystemObjects.h"
#include "admin/SystemObjectsText.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ObjectKinds.h"
#include "udf/UdfDeclarations.h"

namespace mirro {

namespace {

// The three trigger names are computed from the arguments, not looked up, so relationName and
// relationId must be those the triggers were created with.
void DropRelationTriggers(TMirrovan& r, TIBDatabase& db, const std::string& prefix, int32_t schemaId, int32_t groupId,
                          int32_t relationId, const std::string& relationName) {
    for (const char* action : {"INSERT", "UPDATE", "DELETE"})
        DropTriggerWithParts(r, db, r.GetTriggerName(schemaId, groupId, prefix, action, relationName, relationId));
}

}  // namespace

// Works in three stages: relation triggers and CONFIG rows in one transaction, then the schema's
// log rows and the shared objects, then the role. With triggersOnly the last two stages are
// skipped. The configuration scope is committed at the very end.
void TMirrovan::DropSystemObjects(int32_t schemaId, int32_t groupId, int32_t dbId, bool triggersOnly) {
    TConfigTransactionScope scope(*this);
    // Group 0 stands for the source side. Only then is a dbId of 0 replaced by the schema's source
    // database; a dbId that was given is kept.
    const bool source = groupId == 0;
    if (source && dbId == 0) dbId = GetSourceDBId(schemaId);
    // 0 is kDbTypeDatabase. Other types end the call here, before a connection is opened.
    if (GetDatabaseType(dbId) != 0) throw EAbortSilently();

    auto db = std::make_unique<TIBDatabase>();
    std::string prefix;
    ConnectAdminDatabase(*db, dbId, prefix);
    if (!db->Connected())
        RaiseMirrovanError(Format("Target database does not exist SCHEMAID:{}, DBID:{}", schemaId, dbId), 1);
    const TObjectNames names(prefix, db->SQLDialect());
    const std::string config = names.Quoted("CONFIG");

    // Relation triggers: those the configuration lists and those the
    // database's CONFIG rows still name; then the schema's CONFIG rows.
    TIBTransaction& transaction = db->DefaultTransaction();
    StartTransaction(transaction);
    try {
        {
            // Runs on the configuration database, while the triggers are dropped in db. With
            // groupId 0 the condition "0=0" lets the relations of all groups through.
            TIBSQL q(&CfgDatabase(), &ConfigTransaction());
            q.SetSQL(JoinLines({
                "SELECT DISTINCT R.GROUPID,R.RELATIONID,R.RELATIONNAME",
                "FROM " + ConfigTableName("RELATIONS") + " R",
                Format("WHERE R.SCHEMAID={0} AND (R.GROUPID={1} OR {1}=0)", schemaId, groupId),
                "ORDER BY R.GROUPID,R.RELATIONID",
            }));
            SQLExecQuery(q);
            while (!q.Eof()) {
                DropRelationTriggers(*this, *db, prefix, schemaId, q.FieldByName("GROUPID").AsInteger(),
                                     q.FieldByName("RELATIONID").AsInteger(),
                                     TrimRight(q.FieldByName("RELATIONNAME").AsString()));
                SQLNext(q);
            }
        }
        // A database without the CONFIG table has no second list to work through, and selecting
        // from it would fail.
        if (RelationExists(*db, names.Name("CONFIG"))) {
            struct TRow {
                int32_t group, relation;
                std::string name;
            };
            // The rows are copied and the query is closed before the loop below deletes from the
            // table it was reading.
            std::vector<TRow> rows;
            {
                TIBSQL q(db.get(), &transaction);
                // Filtered by schema alone, not by group. Once the loop is done, the rows left in
                // CONFIG belong to other schemas, and the otherSchemas test below relies on that.
                q.SetSQL(Format("SELECT * FROM {} WHERE SCHEMAID={}", config, schemaId));
                SQLExecQuery(q);
                while (!q.Eof()) {
                    rows.push_back({q.FieldByName("GROUPID").AsInteger(), q.FieldByName("RELATIONID").AsInteger(),
                                    TrimRight(q.FieldByName("RELATIONNAME").AsString())});
                    SQLNext(q);
                }
            }
            for (const TRow& row : rows) {
                // May name a trigger that the first pass has already dropped; DropTriggerWithParts
                // drops only what exists.
                DropRelationTriggers(*this, *db, prefix, schemaId, row.group, row.relation, row.name);
                ExecSQL(*db,
                        Format("DELETE FROM {} WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}", config, schemaId,
                               row.group, row.relation),
                        &transaction);
            }
        }
        // Ends the transaction before the shared objects are examined, so the count of remaining
        // CONFIG rows comes after the deletes are final.
        Commit(transaction, false);
    } catch (...) {
        try {
            Rollback(transaction, false, true);
        } catch (...) {
        }
        throw;
    }

    // This trigger belongs to one schema, for example TG_D_ + prefix + LOG_SEQID_5 for schema 5,
    // so it goes even when other schemas remain or only triggers are to be dropped.
    if (source) DropObject(*db, kObjTrigger, "TG_D_" + prefix + Format("LOG_SEQID_{}", schemaId), false);

    if (!triggersOnly) {
        // Tests each table first, because a database need not hold all three. The rows go even if
        // the tables themselves are kept below.
        for (const char* word : {"LOG", "MAN", "HISTORY"})
            if (RelationExists(*db, names.Name(word)))
                ExecSQL(*db, Format("DELETE FROM {} WHERE SCHEMAID={}", names.Quoted(word), schemaId));

        // Without a CONFIG table the count is not run and the answer is false, so the shared
        // objects are dropped.
        const bool otherSchemas =
            RelationExists(*db, names.Name("CONFIG")) && CountAbove0(*db, "SELECT COUNT(*) FROM " + config);
        if (otherSchemas) {
            VerboseLog(Format("Replication objects of \"{}\" kept: other schemas use them", prefix));
        } else {
            // Procedures and triggers go before the tables, since the server refuses to drop a
            // table that other objects still depend on.
            for (const std::string& word : kLogProcedureWords) DropObject(*db, kObjProcedure, names.Name(word), false);
            DropObject(*db, kObjTrigger, "TG_D_" + names.Name("LOG_FIELD"), false);
            DropObject(*db, kObjTrigger, "TG_D_" + names.Name("MAN_FIELD"), false);
            for (const char* word : {"LOG", "MAN", "HISTORY"}) DropObject(*db, kObjTable, names.Name(word), false);
            DropObject(*db, kObjTable, names.Name("FIELD"), true);
            // Dropped only in this branch, where the count above found no row of another schema in
            // it.
            DropObject(*db, kObjTable, names.Name("CONFIG"), true);
            for (const std::string& word : FunctionWords())
                DropObject(*db, kObjExternalFunction, names.Name(word), false);
            for (const char* word : {"ENVIRONMENT", "SNAPSHOT", "TRANSFER", "APPLIED", "RUNLOCK"})
                DropObject(*db, kObjTable, names.Name(word), false);
        }

        // The row's role, unless another row of this database names it too.
        TVariant role = QueryValue(CfgDatabase(), Format("SELECT REPLROLE FROM {} WHERE SCHEMAID={} AND GROUPID={} "
                                                         "AND DBID={}",
                                                         ConfigTableName("SCHEMADB"), schemaId, groupId, dbId));
        // A missing row, a null and a blank name all end up as an empty string, and then there is
        // no role to drop.
        const std::string roleName = role.IsNull() ? "" : TrimRight(role.AsString());
        if (!roleName.empty()) {
            // Counts the other SCHEMADB rows of this database that name the role, leaving out the
            // row being handled. Both sides are in upper case, so "Repl" and "REPL" count as the
            // same role.
            const bool shared = CountAbove0(
                CfgDatabase(),
                Format("SELECT COUNT(*) FROM {} WHERE DBID={} AND UPPER(REPLROLE)={} AND NOT "
                       "(SCHEMAID={} AND GROUPID={})",
                       ConfigTableName("SCHEMADB"), dbId, SqlString(UpperCase(roleName)), schemaId, groupId));
            // Dropping a role takes its grants from everyone who uses it, so a shared one is kept
            // and the fact is logged.
            if (shared)
                LogDB(3, Format("Role \"{}\" kept: another schema of database {} uses it", roleName, dbId));
            else
                DropObject(*db, kObjRole, roleName, false);
        }
    }
    db->Close();
    // Not reached after an exception, so the scope then ends without its commit, though work
    // already committed in db remains.
    scope.Commit();
}

}  // namespace mirro
