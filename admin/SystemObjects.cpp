// TMirrovan::CreateSystemObjects: installs the replication objects, the
// schema's configuration rows, grants and relation triggers in one database.
//
// Everything that can be refused is checked before the first DDL statement:
// the schema row and its replication user, the logged columns and their
// types, key texts that could outgrow the key columns, and identifiers
// longer than the server accepts. Then each statement runs and commits on
// its own, so a rerun creates only what is missing.
#include "admin/SystemObjects.h"

#include <algorithm>
#include <map>
#include <memory>

#include "admin/AdminWork.h"
#include "admin/RelationTriggersText.h"
#include "admin/SystemObjectsText.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ObjectKinds.h"
#include "udf/UdfDeclarations.h"

namespace mirro {

TConfigTransactionScope::TConfigTransactionScope(TMirrovan& replicator) : replicator_(replicator) {
    if (!replicator_.ConfigTransaction().InTransaction()) {
        replicator_.StartTransaction(replicator_.ConfigTransaction());
        started_ = true;
    }
}

TConfigTransactionScope::~TConfigTransactionScope() {
    if (!started_ || done_) return;
    try {
        replicator_.Rollback(replicator_.ConfigTransaction(), false, true);
    } catch (...) {
        // The error that ended the operation is the one the caller gets.
    }
}

void TConfigTransactionScope::Commit() {
    if (started_ && !done_) replicator_.Commit(replicator_.ConfigTransaction(), false);
    done_ = true;
}

std::string NormalizeReplUser(const std::string& user) { return UpperCase(TrimRight(user)); }

namespace {

int ObjectKindOf(TSysObjKind kind) {
    switch (kind) {
        case TSysObjKind::Table:
            return kObjTable;
        case TSysObjKind::Procedure:
            return kObjProcedure;
        case TSysObjKind::Trigger:
            return kObjTrigger;
        case TSysObjKind::ExternalFunction:
            return kObjExternalFunction;
        case TSysObjKind::Generator:
            return kObjGenerator;
        case TSysObjKind::Role:
            return kObjRole;
        case TSysObjKind::Index:
            break;
    }
    return -1;
}

void CheckIdentifierLength(const std::string& name) {
    if (name.size() > kMaxIdentifierBytes)
        RaiseMirrovanError(Format("Object name \"{}\" is {} bytes long; the server accepts at most {}", name,
                                  name.size(), kMaxIdentifierBytes),
                           1);
}

// Declared length in characters of a text column, -1 when it is missing.
int32_t CharacterLength(TMirrovan& r, TIBDatabase& db, const std::string& relation, const std::string& field) {
    TVariant v = r.QueryValue(
        db, Format("SELECT COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) FROM RDB$RELATION_FIELDS RF "
                   "INNER JOIN RDB$FIELDS F ON RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME "
                   "WHERE RF.RDB$RELATION_NAME='{}' AND RF.RDB$FIELD_NAME='{}'",
                   EscapeSQLQuotes(TMirrovan::NormalizeName(db.SQLDialect(), relation)),
                   EscapeSQLQuotes(TMirrovan::NormalizeName(db.SQLDialect(), field))));
    return v.IsNull() ? -1 : static_cast<int32_t>(v.AsInt64());
}

// The column's type; raises "Field not found" when the relation lacks it.
TColumnType ColumnTypeOf(TMirrovan& r, TIBDatabase& db, const std::string& relation, const std::string& field) {
    TVariant v = r.QueryValue(
        db, Format("SELECT TRIM(T.RDB$TYPE_NAME),F.RDB$FIELD_LENGTH,COALESCE(F.RDB$FIELD_SUB_TYPE,-1),"
                   "COALESCE(F.RDB$FIELD_SCALE,0),COALESCE(F.RDB$CHARACTER_LENGTH,0) "
                   "FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME "
                   "INNER JOIN RDB$TYPES T ON F.RDB$FIELD_TYPE=T.RDB$TYPE AND T.RDB$FIELD_NAME='RDB$FIELD_TYPE' "
                   "WHERE RF.RDB$RELATION_NAME='{}' AND RF.RDB$FIELD_NAME='{}'",
                   EscapeSQLQuotes(TMirrovan::NormalizeName(db.SQLDialect(), relation)),
                   EscapeSQLQuotes(TMirrovan::NormalizeName(db.SQLDialect(), field))));
    if (v.IsNull()) RaiseMirrovanError(Format("Field not found \"{}\".\"{}\"", relation, field), 1);
    const std::vector<TVariant>& items = v.Items();
    TColumnType type;
    type.typeName = Trim(items[0].AsString());
    type.length = static_cast<int32_t>(items[1].AsInt64());
    type.subType = static_cast<int32_t>(items[2].AsInt64());
    type.scale = static_cast<int32_t>(items[3].AsInt64());
    type.charLength = static_cast<int32_t>(items[4].AsInt64());
    return type;
}

// How a logged column's values are stored; refuses a text column whose
// values can be longer than the logging function takes, whose every
// full-length write would otherwise fail in the application.
TLogValueForm LoggableFormOf(const std::string& relation, const std::string& field, const TColumnType& type) {
    const TLogValueForm form = LogValueFormOf(type);
    if (form == TLogValueForm::String && type.length > kLogTextMaxBytes)
        RaiseMirrovanError(Format("Field \"{}\".\"{}\" holds up to {} bytes; a logged text value may have at "
                                  "most {} bytes",
                                  relation, field, type.length, kLogTextMaxBytes),
                           1);
    return form;
}

// A relation of the source with its triggers' names and definition.
struct TRelationTriggers {
    TRelationTriggerDef def;
    bool history = false;
    std::string triggerNames[3];  // INSERT, UPDATE, DELETE
    // Per event the names of the triggers that do its work, the first one
    // being triggerNames[event] (more when the work is split into parts).
    std::vector<std::string> partNames[3];
};

// Reads the enabled relations of the schema (all groups when groupId is 0)
// with their fields from the configuration, and the types of the key and
// logged columns from the source. Relations without key fields are left out
// (logged on channel 3).
std::vector<TRelationTriggers> ReadRelationTriggers(TMirrovan& r, TIBDatabase& db, const std::string& prefix,
                                                    int32_t schemaId, int32_t groupId, int32_t keyLength,
                                                    int32_t keyLimit, bool history) {
    TIBSQL q(&r.CfgDatabase(), &r.ConfigTransaction());
    q.SetSQL(JoinLines({
        "SELECT R.GROUPID,R.RELATIONID,R.RELATIONNAME,R.OPTIONS,R.CONDITION,F.FIELDNAME,F.FIELDTYPE,F.FIELDID",
        "FROM " + r.ConfigTableName("RELATIONS") + " R INNER JOIN " + r.ConfigTableName("FIELDS") +
            " F ON R.SCHEMAID=F.SCHEMAID AND R.GROUPID=F.GROUPID AND R.RELATIONID=F.RELATIONID",
        Format("WHERE R.SCHEMAID={0} AND (R.GROUPID={1} OR {1}=0) AND R.DISABLED='N'", schemaId, groupId),
        "ORDER BY R.GROUPID,R.RELATIONID,F.FIELDTYPE,F.FIELDID",
    }));
    struct TFieldRow {
        std::string name;
        int32_t type, id;
    };
    struct TRelationRows {
        TRelationTriggerDef def;
        std::vector<TFieldRow> fields;
    };
    std::vector<TRelationRows> relations;
    r.SQLExecQuery(q);
    while (!q.Eof()) {
        const int32_t group = q.FieldByName("GROUPID").AsInteger();
        const int32_t relationId = q.FieldByName("RELATIONID").AsInteger();
        if (relations.empty() || relations.back().def.groupId != group ||
            relations.back().def.relationId != relationId) {
            TRelationRows rows;
            rows.def.schemaId = schemaId;
            rows.def.groupId = group;
            rows.def.relationId = relationId;
            rows.def.relationName = TrimRight(q.FieldByName("RELATIONNAME").AsString());
            rows.def.wipeLogOnDelete = (q.FieldByName("OPTIONS").AsInteger() & 1) != 0;
            rows.def.condition = q.FieldByName("CONDITION").AsString();
            rows.def.keyLength = keyLength;
            relations.push_back(std::move(rows));
        }
        relations.back().fields.push_back({TrimRight(q.FieldByName("FIELDNAME").AsString()),
                                           q.FieldByName("FIELDTYPE").AsInteger(),
                                           q.FieldByName("FIELDID").AsInteger()});
        r.SQLNext(q);
    }
    q.Close();

    std::vector<TRelationTriggers> result;
    for (TRelationRows& rows : relations) {
        TRelationTriggerDef& def = rows.def;
        std::vector<TLoggedFieldDef> keyLogged;
        int32_t keyTextLength = 0;
        for (const TFieldRow& field : rows.fields) {
            if (field.type == 1) {
                TColumnType type = ColumnTypeOf(r, db, def.relationName, field.name);
                const int32_t length = KeyTextLength(type);
                if (length < 0)
                    RaiseMirrovanError(Format("Key field \"{}\".\"{}\" of type {} cannot be written into a key text",
                                              def.relationName, field.name, type.typeName),
                                       1);
                keyTextLength += length + (def.keyFields.empty() ? 0 : 1);
                def.keyFields.push_back(field.name);
                keyLogged.push_back({field.name, field.id, LoggableFormOf(def.relationName, field.name, type)});
            } else if (field.type == 2) {
                TColumnType type = ColumnTypeOf(r, db, def.relationName, field.name);
                def.loggedFields.push_back({field.name, field.id, LoggableFormOf(def.relationName, field.name, type),
                                            ServerComparesBlobBytes(type)});
            }
        }
        if (def.keyFields.empty()) {
            r.LogDB(3, Format("No primary key for \"{}\"", def.relationName));
            continue;
        }
        if (keyTextLength > keyLimit)
            RaiseMirrovanError(Format("Key of \"{}\" may be {} characters long as text; the key length is {}",
                                      def.relationName, keyTextLength, keyLimit),
                               1);
        if (history) def.loggedFields.insert(def.loggedFields.begin(), keyLogged.begin(), keyLogged.end());
        TRelationTriggers triggers;
        triggers.history = history;
        for (int i = 0; i < 3; ++i) {
            triggers.triggerNames[i] =
                r.GetTriggerName(schemaId, def.groupId, prefix, kTriggerEvents[i], def.relationName, def.relationId);
            const int parts = TriggerPartCount(def, kTriggerEvents[i], history);
            for (int part = 0; part < parts; ++part)
                triggers.partNames[i].push_back(TriggerPartName(triggers.triggerNames[i], part));
        }
        triggers.def = std::move(def);
        result.push_back(std::move(triggers));
    }
    return result;
}

// One name of a relation trigger: within the server's length, not given
// twice, not the name of a trigger on another relation.
void CheckTriggerName(TMirrovan& r, TIBDatabase& db, const TRelationTriggers& t, const std::string& name,
                      std::map<std::string, std::string>& owners) {
    const int dialect = db.SQLDialect();
    CheckIdentifierLength(name);
    const auto [known, added] = owners.emplace(name, t.def.relationName);
    if (!added)
        RaiseMirrovanError(Format("Relations \"{}\" and \"{}\" would share the trigger name \"{}\"", known->second,
                                  t.def.relationName, name),
                           1);
    const TVariant owner =
        r.QueryValue(db, Format("SELECT RDB$RELATION_NAME FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='{}'",
                                EscapeSQLQuotes(TMirrovan::NormalizeName(dialect, name))));
    if (!owner.IsNull() && TrimRight(owner.AsString()) != TMirrovan::NormalizeName(dialect, t.def.relationName))
        RaiseMirrovanError(Format("Trigger \"{}\" belongs to relation \"{}\"; relation \"{}\" needs that name", name,
                                  TrimRight(owner.AsString()), t.def.relationName),
                           1);
}

// Every relation trigger, parts included, needs a name of its own that the
// server accepts: a name given twice, or the name of a trigger on another
// relation, would leave a relation without logging (an existing trigger is
// never replaced). A relation whose part triggers would get names longer
// than the server takes is refused with the limits that split its work.
void CheckTriggerNames(TMirrovan& r, TIBDatabase& db, const std::vector<TRelationTriggers>& relations) {
    std::map<std::string, std::string> owners;
    for (const TRelationTriggers& t : relations) {
        for (int event = 0; event < 3; ++event) {
            for (const std::string& name : t.partNames[event]) {
                if (name.size() > kMaxIdentifierBytes && name != t.triggerNames[event])
                    RaiseMirrovanError(
                        Format("Relation \"{}\" needs {} {} triggers for its {} logged fields (a trigger holds at "
                               "most {} contexts); the name \"{}\" of one is {} bytes long, the server accepts at "
                               "most {}",
                               t.def.relationName, t.partNames[event].size(), kTriggerEvents[event],
                               t.def.loggedFields.size(), kTriggerContextLimit, name, name.size(), kMaxIdentifierBytes),
                        1);
                CheckTriggerName(r, db, t, name, owners);
            }
        }
    }
}

// The library check: a declared function that the server cannot load makes
// every logged change fail, so the installation stops here instead.
void CheckFunctionLibrary(TMirrovan& r, TIBDatabase& db, const TObjectNames& names) {
    try {
        r.QueryValue(db, "SELECT " + names.Quoted("BIT_AND") + "(3,1) FROM RDB$DATABASE");
    } catch (const std::exception& e) {
        RaiseMirrovanError(
            Format("The server cannot call the functions of {0}: install {0} into the server's UDF folder "
                   "and enable UDF access (UdfAccess = Restrict UDF) ({1})",
                   udf::kUdfModuleName, e.what()),
            1);
    }
}

// Runs statements (grants) in one transaction of their own: committed
// together, rolled back together on an error.
void ExecAll(TMirrovan& r, TIBDatabase& db, const std::vector<std::string>& statements) {
    if (statements.empty()) return;
    TIBTransaction transaction(&db);
    r.StartTransaction(transaction);
    try {
        for (const std::string& sql : statements) r.ExecSQL(db, sql, &transaction);
        r.Commit(transaction, false);
    } catch (...) {
        try {
            r.Rollback(transaction, false, true);
        } catch (...) {
        }
        throw;
    }
}

// Creates a relation trigger (when missing) and runs its grants in the same
// transaction: the trigger becomes active only together with its rights.
// An existing trigger keeps its body and gets the grants again.
void CreateTriggerWithGrants(TMirrovan& r, TIBDatabase& db, const TObjectNames& names, const std::string& name,
                             const std::string& body, std::vector<std::string> grants) {
    if (!r.TriggerExists(db, name)) {
        r.VerboseLog(Format("Creating {} \"{}\"", "TRIGGER", name));
        grants.insert(grants.begin(), "CREATE TRIGGER " + names.Quote(name) + " " + body);
    }
    ExecAll(r, db, grants);
}

// The message of a relation trigger that could not be installed: which
// trigger, which relation, its condition and the server's reason.
std::string TriggerFailureText(const TRelationTriggers& t, int event, const std::string& name,
                               const std::string& reason) {
    const std::string condition = Trim(t.def.condition);
    return Format(
        "Cannot install the {} trigger \"{}\" of relation \"{}\" (relation id {}, group {}); "
        "condition: {}; {}",
        kTriggerEvents[event], name, t.def.relationName, t.def.relationId, t.def.groupId,
        condition.empty() ? std::string("none") : "\"" + condition + "\"", reason);
}

}  // namespace

void TMirrovan::CreateSystemObjects(int32_t schemaId, int32_t keyLength, int32_t groupId, int32_t dbId) {
    TConfigTransactionScope scope(*this);
    const bool source = groupId == 0;
    if (source && schemaId != 0) dbId = GetSourceDBId(schemaId);
    if (GetDatabaseType(dbId) != 0) throw EAbortSilently();
    if (keyLength <= 0) RaiseMirrovanError(Format("Invalid key length {}", keyLength), 1);

    auto db = std::make_unique<TIBDatabase>();
    std::string prefix;
    ConnectAdminDatabase(*db, dbId, prefix);
    if (!db->Connected()) RaiseMirrovanError(Format("Database {} not defined", dbId), 1);
    const TObjectNames names(prefix, db->SQLDialect());

    // ---- everything that can be refused, before any DDL
    TSysObjOptions options;
    options.keyLength = keyLength;
    options.logOldKeyLength = keyLength;
    options.logNewKeyLength = keyLength;
    options.nowAsUtc = NowAsUTC;
    options.source = source;
    int32_t keyLimit = keyLength;
    if (RelationExists(*db, names.Name("LOG"))) {
        const int32_t oldLength = CharacterLength(*this, *db, names.Name("LOG"), "OLDPKEY");
        const int32_t newLength = CharacterLength(*this, *db, names.Name("LOG"), "NEWPKEY");
        if (oldLength > 0) options.logOldKeyLength = oldLength;
        if (newLength > 0) options.logNewKeyLength = newLength;
        keyLimit = std::min({keyLimit, options.logOldKeyLength, options.logNewKeyLength});
    }
    const std::vector<TSysObjDef> defs = SystemObjectDefs(names, options);
    for (const TSysObjDef& def : defs) CheckIdentifierLength(def.name);

    int32_t schemaType = 0;
    std::string replUser, replRole;
    std::string separator;
    std::vector<TRelationTriggers> relationTriggers;
    if (schemaId != 0) {
        schemaType = GetSchemaType(schemaId);
        TVariant row = QueryValue(CfgDatabase(), Format("SELECT REPLUSER,REPLROLE,SEPARATOR FROM {} WHERE "
                                                        "SCHEMAID={} AND GROUPID={} AND DBID={}",
                                                        ConfigTableName("SCHEMADB"), schemaId, groupId, dbId));
        if (!row.IsNull()) {
            replUser = row.Items()[0].IsNull() ? "" : NormalizeReplUser(row.Items()[0].AsString());
            replRole = row.Items()[1].IsNull() ? "" : TrimRight(row.Items()[1].AsString());
            separator = std::string(1, static_cast<char>(row.Items()[2].AsInt64()));
        }
        if (row.IsNull() || replUser.empty())
            RaiseMirrovanError(Format("REPLUSER not defined or SCHEMADB record not found SchemaId: {}, GroupId: {}, "
                                      "DBId: {}",
                                      schemaId, groupId, dbId),
                               1);
        names.Quote(replUser);  // a name that the dialect cannot write is refused here
        if (!replRole.empty()) {
            CheckIdentifierLength(replRole);
            names.Quote(replRole);
        }
        if (source) {
            relationTriggers =
                ReadRelationTriggers(*this, *db, prefix, schemaId, groupId, keyLength, keyLimit, schemaType == 1);
            CheckTriggerNames(*this, *db, relationTriggers);
        }
    }

    // ---- the objects
    const std::string lastFunction = names.Name(udf::UdfObjectWord(udf::kUdfDeclarations.back().entry));
    for (const TSysObjDef& def : defs) {
        if (def.kind == TSysObjKind::Index) {
            if (!IndexExists(*db, def.name)) {
                VerboseLog(Format("Creating {} \"{}\"", "INDEX", def.name));
                ExecSQL(*db, "CREATE UNIQUE INDEX " + names.Quote(def.name) + " ON " + def.body);
            }
            continue;
        }
        CreateObject(*db, ObjectKindOf(def.kind), def.name, def.body);
        if (def.name == lastFunction) CheckFunctionLibrary(*this, *db, names);
    }
    std::vector<std::string> grants;
    for (const TRoutineGrantDef& grant : SystemRoutineGrants(names, source)) {
        std::vector<std::string> more = RoutineGrantStatements(names, grant.kind, grant.name, grant.needs);
        grants.insert(grants.end(), more.begin(), more.end());
    }
    ExecAll(*this, *db, grants);

    // ---- the schema's part
    if (schemaId != 0) {
        const std::string quotedUser = names.Quote(replUser);
        std::string grantee = quotedUser;
        if (!replRole.empty()) {
            grantee = names.Quote(replRole);
            CreateObject(*db, kObjRole, replRole, "");
            ExecSQL(*db, Format("GRANT {} TO {};", grantee, quotedUser));
        }
        // The schema's CONFIG rows are replaced in one transaction: the
        // relation triggers never find their row missing meanwhile.
        const std::string config = names.Quoted("CONFIG");
        std::vector<std::string> configRows{
            Format("DELETE FROM {0} WHERE SCHEMAID={1} AND (GROUPID={2} OR {2}=0)", config, schemaId, groupId)};
        std::vector<std::string> relationGrants;

        const int32_t sourceDbId = GetSourceDBId(schemaId);
        {
            TIBSQL q(&CfgDatabase(), &ConfigTransaction());
            const std::string tables = " FROM " + ConfigTableName("RELATIONS") + " R INNER JOIN " +
                                       ConfigTableName("SCHEMADB") +
                                       " S ON R.SCHEMAID=S.SCHEMAID AND R.GROUPID=S.GROUPID";
            if (source)
                q.SetSQL(JoinLines({
                    "SELECT S.GROUPID,R.RELATIONID,R.RELATIONNAME,CAST(SUM(S.DBMASK) AS INTEGER) AS DBMASK" + tables,
                    Format("WHERE R.SCHEMAID={} AND S.DISABLED='N' AND R.DISABLED='N' GROUP BY "
                           "S.GROUPID,R.RELATIONID,R.RELATIONNAME",
                           schemaId),
                }));
            else
                q.SetSQL(JoinLines({
                    "SELECT S.GROUPID,R.RELATIONID,R.TARGETTYPE,R.TARGETNAME AS RELATIONNAME,"
                    "CAST(SUM(S.DBMASK) AS INTEGER) AS DBMASK" +
                        tables,
                    Format("WHERE R.SCHEMAID={} AND S.GROUPID={} AND S.DBID={} AND S.DISABLED='N' AND "
                           "R.DISABLED='N' GROUP BY S.GROUPID,R.RELATIONID,R.TARGETNAME,R.TARGETTYPE",
                           schemaId, groupId, dbId),
                }));
            SQLExecQuery(q);
            while (!q.Eof()) {
                const std::string name = TrimRight(q.FieldByName("RELATIONNAME").AsString());
                configRows.push_back(
                    Format("INSERT INTO {} (SCHEMAID,GROUPID,DBMASK,RELATIONID,RELATIONNAME,"
                           "SEPARATOR,DISABLED,SRCDBID,REPLUSER) VALUES ({},{},{},{},{},{},'N',{},{})",
                           config, schemaId, q.FieldByName("GROUPID").AsInteger(), q.FieldByName("DBMASK").AsInteger(),
                           q.FieldByName("RELATIONID").AsInteger(), SqlString(name), SqlString(separator), sourceDbId,
                           SqlString(replUser)));
                const std::string targetType = source ? "T" : Trim(q.FieldByName("TARGETTYPE").AsString());
                if (targetType == "T") {
                    if (RelationExists(*db, name))
                        relationGrants.push_back(Format("GRANT ALL ON {} TO {};", names.Quote(name), grantee));
                    else
                        LogDB(3, Format("Relation \"{}\" does not exists", name));
                } else if (targetType == "P") {
                    if (ProcedureExists(*db, name))
                        relationGrants.push_back(
                            Format("GRANT EXECUTE ON PROCEDURE {} TO {};", names.Quote(name), grantee));
                    else
                        LogDB(3, Format("Procedure \"{}\" does not exists", name));
                }
                SQLNext(q);
            }
        }
        ExecAll(*this, *db, configRows);
        for (const std::string& grant : relationGrants) ExecSQL(*db, grant);
        ExecAll(*this, *db, ReplicationGranteeStatements(names, grantee, source));

        // Snapshot rows: (schema, group, 0) per enabled group; a target also
        // its own row. Existing rows keep their positions.
        const std::string snapshot = names.Quoted("SNAPSHOT");
        std::vector<int32_t> groups;
        {
            TIBSQL q(&CfgDatabase(), &ConfigTransaction());
            q.SetSQL(JoinLines({
                "SELECT DISTINCT GROUPID",
                "FROM " + ConfigTableName("SCHEMADB"),
                source
                    ? Format("WHERE SCHEMAID={} AND GROUPID<>0 /*{} {}*/ AND DISABLED='N'", schemaId, groupId, dbId)
                    : Format("WHERE SCHEMAID={} AND GROUPID={} AND DBID={} AND DISABLED='N'", schemaId, groupId, dbId),
            }));
            SQLExecQuery(q);
            while (!q.Eof()) {
                groups.push_back(q.Fields(0).AsInteger());
                SQLNext(q);
            }
        }
        auto ensureSnapshot = [&](int32_t group, int32_t snapshotDbId) {
            if (!CountAbove0(*db, Format("SELECT COUNT(*) FROM {} WHERE SCHEMAID={} AND GROUPID={} AND DBID={}",
                                         snapshot, schemaId, group, snapshotDbId)))
                ExecSQL(*db, Format("INSERT INTO {} (SCHEMAID,GROUPID,DBID,SEQID) VALUES ({},{},{},0);", snapshot,
                                    schemaId, group, snapshotDbId));
        };
        for (int32_t group : groups) ensureSnapshot(group, 0);
        if (!source) ensureSnapshot(groupId, dbId);

        // Relation triggers: each one is created together with its grants,
        // so that no trigger is ever active without the rights it needs.
        const TRoutineNeeds needs = RelationTriggerNeeds(schemaType == 1);
        for (const TRelationTriggers& t : relationTriggers) {
            for (int i = 0; i < 3; ++i) {
                const std::vector<std::string> bodies =
                    t.history ? HistoryTriggerBodies(names, t.def, kTriggerEvents[i], t.triggerNames[i])
                              : LogTriggerBodies(names, t.def, kTriggerEvents[i], t.triggerNames[i]);
                // The parts first: the first trigger hands its SEQID to
                // them only once they all exist.
                for (size_t part = bodies.size(); part-- > 0;) {
                    const std::string& name = t.partNames[i][part];
                    try {
                        CreateTriggerWithGrants(*this, *db, names, name, bodies[part],
                                                RoutineGrantStatements(names, TSysObjKind::Trigger, name, needs));
                    } catch (const std::exception& e) {
                        RaiseMirrovanError(TriggerFailureText(t, i, name, e.what()), 1);
                    }
                }
            }
        }
    }

    SetEnvironmentValue(*db, prefix, kSystemObjectsVersion, "_VERSION");
    AddCustomFields(*db, prefix, dbId);
    db->Close();
    scope.Commit();
}

}  // namespace mirro
