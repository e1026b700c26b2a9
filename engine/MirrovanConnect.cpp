// Connections and configuration lookups of the replicator: DATABASES and
// SCHEMADB rows turned into connected database and service components, the
// single-value lookups in the configuration tables, the configuration version
// check, relation and generator tests, and per-relation trigger names.
#include <algorithm>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBService.h"
#include "engine/ConfigVersion.h"
#include "engine/DatabaseNameSplit.h"
#include "engine/EngineText.h"
#include "engine/Identifiers.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"

namespace mirro {

namespace {

// Used for both administrator and replication connections. With rec_version a read takes the
// latest committed version of a row instead of stopping at another transaction's uncommitted
// change; wait makes a conflicting write wait for the other transaction to end.
const TIBParamList kConnectionTransactionParams{"write", "read_committed", "rec_version", "wait"};

// Column i of a multi-column query result.
const TVariant& Column(const TVariant& row, size_t i) { return row.Items().at(i); }

// A null dialect counts as 1 and other values are forced into 1 to 3, so 0 becomes 1 and 5 becomes
// 3.
int32_t ClampDialect(const TVariant& value) {
    int64_t dialect = value.IsNull() ? 1 : value.AsInt64();
    return static_cast<int32_t>(std::clamp<int64_t>(dialect, 1, 3));
}

}  // namespace

// The lookups get the configuration database through this method, so a missing assignment ends in
// a clear error instead of a null dereference.
TIBDatabase& TMirrovanDatabases::CfgDatabase() {
    TIBDatabase* database = ConfigDatabase();
    if (database == nullptr) RaiseMirrovanError("Configuration database not assigned", 1);
    return *database;
}

std::string TMirrovanDatabases::ConfigTableName(const std::string& word) {
    // Prefix and word are joined before quoting, so the whole is one identifier. In dialect 1 a
    // prefix with a character not allowed in plain names therefore raises here, before any
    // statement is built.
    return QuoteName(CfgDatabase().SQLDialect(), ConfigDatabasePrefix + word);
}

// Fills in the connection settings without opening the database. Both callers reset the context
// variables just before, because the row's texts are expanded here and may refer to them. A null
// user, password, role or character set leaves that parameter as it was in the database object.
void TMirrovanDatabases::ApplyConnectionFields(TIBDatabase& database, int32_t dbId, const TVariant& fileName,
                                               const TVariant& user, const TVariant& password, const TVariant& role,
                                               const TVariant& charset, const TVariant& dialect) {
    database.SetDatabaseName(ExpandVariables(fileName.AsString(), nullptr, ""));
    // The check needs the expanded name, so it runs after the name is set and before the remaining
    // settings are applied.
    CheckLocalServerThread(database.DatabaseName(), Format("DBId:{}", dbId));
    if (!user.IsNull()) database.Params().SetValue("user_name", ExpandVariables(user.AsString(), nullptr, ""));
    if (!password.IsNull()) {
        // A stored "~" value, or a variable holding one, yields the clear password.
        std::string clear = ExpandSecret(ScramblePassword(password.AsString(), false), nullptr, "",
                                         Format("the password of database {}", dbId));
        // The first ScramblePassword call sees only the column's own text. When that text names a
        // variable, the expanded value can itself be in the stored "~" form, and this second call
        // resolves it.
        database.Params().SetValue("password", ScramblePassword(clear, false));
    }
    if (!role.IsNull()) database.Params().SetValue("sql_role_name", ExpandVariables(role.AsString(), nullptr, ""));
    if (!charset.IsNull()) database.Params().SetValue("lc_ctype", ExpandVariables(charset.AsString(), nullptr, ""));
    database.SetSQLDialect(ClampDialect(dialect));
}

bool TMirrovanDatabases::SetAdminDatabaseParams(TIBDatabase& database, int32_t dbId, std::string& objPrefix,
                                                std::string& name) {
    // The Column indexes below follow the order of this select list, so a column added in the
    // middle shifts the later ones.
    TVariant row = QueryValue(
        CfgDatabase(),
        Format("SELECT FILENAME,ADMINUSER,ADMINPSW,ADMINROLE,CHARSET,SQLDIALECT,OBJPREFIX,NAME FROM {} WHERE DBID={}",
               ConfigTableName(kCfgDatabases), dbId));
    // Leaves before anything is changed: with no row, the database, the context variables and both
    // output texts keep their values.
    if (row.IsNull()) return false;
    // Clearing the old variables keeps those of an earlier connection, such as its SCHEMAID, out
    // of the texts expanded next.
    SetContextVariables({"DBID"}, true, {IntToStr(dbId)});
    ApplyConnectionFields(database, dbId, Column(row, 0), Column(row, 1), Column(row, 2), Column(row, 3),
                          Column(row, 4), Column(row, 5));
    objPrefix = Column(row, 6).AsString();
    name = Column(row, 7).AsString();
    return true;
}

void TMirrovanDatabases::ConnectAdminDatabase(TIBDatabase& database, int32_t dbId, std::string& objPrefix) {
    std::string name;
    // A missing row raises nothing: the database stays unopened and objPrefix unchanged, so a
    // caller that needs the connection has to check for it.
    if (!SetAdminDatabaseParams(database, dbId, objPrefix, name)) return;
    database.ResetDefaultTransaction(kConnectionTransactionParams);
    LogDB(0, Format("Connecting \"{}\"", name));
    database.Open();
}

// Works with two ids: dbId selects the SCHEMADB row, while effectiveId selects the DATABASES row
// and so the file that is opened. They differ only when useOffDbId is set and the row names
// another database in OFFDBID.
void TMirrovanDatabases::ConnectReplDatabase(TIBDatabase& database, int32_t schemaId, int32_t groupId, int32_t dbId,
                                             bool useOffDbId, std::string& objPrefix) {
    TIBDatabase& cfg = CfgDatabase();
    int32_t effectiveId = dbId;
    if (useOffDbId) {
        TVariant off =
            QueryValue(cfg, Format("SELECT OFFDBID FROM {} S WHERE S.SCHEMAID={} AND S.GROUPID={} AND S.DBID={}",
                                   ConfigTableName(kCfgSchemaDb), schemaId, groupId, dbId));
        // Null and 0 both mean that no other database is named, so dbId stays in effect.
        if (!off.IsNull() && off.AsInt64() != 0) effectiveId = static_cast<int32_t>(off.AsInt64());
    }
    // The join fixes each table to its own id. With dbId 5 and OFFDBID 9, user, password and role
    // come from SCHEMADB row 5, while file, character set, dialect and object prefix come from
    // DATABASES row 9.
    TVariant row = QueryValue(
        cfg,
        Format("SELECT D.FILENAME,S.REPLUSER,S.REPLPSW,S.REPLROLE,D.CHARSET,D.SQLDIALECT,D.OBJPREFIX,S.OFFDBID,D.NAME "
               "FROM {} D INNER JOIN {} S ON S.DBID={} AND D.DBID={} WHERE S.SCHEMAID={} AND S.GROUPID={}",
               ConfigTableName(kCfgDatabases), ConfigTableName(kCfgSchemaDb), dbId, effectiveId, schemaId, groupId));
    // This happens when either of the two rows is missing; the database is then left unopened
    // without an error.
    if (row.IsNull()) return;
    // DBID takes the effective id, so a file name that contains the variable expands for the
    // database really opened.
    SetContextVariables({"SCHEMAID", "GROUPID", "DBID"}, true,
                        {IntToStr(schemaId), IntToStr(groupId), IntToStr(effectiveId)});
    ApplyConnectionFields(database, effectiveId, Column(row, 0), Column(row, 1), Column(row, 2), Column(row, 3),
                          Column(row, 4), Column(row, 5));
    objPrefix = Column(row, 6).AsString();
    database.ResetDefaultTransaction(kConnectionTransactionParams);
    LogDB(0, Format("Connecting \"{}\"", Column(row, 8).AsString()));
    database.Open();
}

void TMirrovanDatabases::ConnectDatabaseService(TIBCustomService& service, int32_t dbId, std::string& fileName) {
    // This database object is never opened; it only carries the file name and parameters from the
    // configuration row to the service. If the row is missing, the service is not attached and
    // fileName is unchanged.
    TIBDatabase database;
    std::string objPrefix, name;
    if (SetAdminDatabaseParams(database, dbId, objPrefix, name)) ConnectService(service, database, name, fileName);
}

void TMirrovanDatabases::ConnectService(TIBCustomService& service, TIBDatabase& database, const std::string& title,
                                        std::string& fileName) {
    std::string server;
    // fileName goes back to the caller without the server part, since the service is attached to
    // the server and not to one database.
    TServiceProtocol protocol = SplitDatabaseName(database.DatabaseName(), server, fileName);
    service.SetProtocol(protocol);
    if (protocol != TServiceProtocol::Local) service.SetServerName(server);
    service.Params() = database.Params();
    // The character set belongs to a database attachment, so it is dropped from the parameters
    // taken over for the service; user, password and role stay.
    service.Params().Remove("lc_ctype");
    LogDB(0, Format("Connecting service \"{}\"", title));
    service.Attach();
}

TServiceProtocol TMirrovanDatabases::SplitDatabaseName(const std::string& name, std::string& server,
                                                       std::string& fileName) {
    // The namespace must be written out: inside this method the bare name would find the method
    // itself, and the call would recurse without end.
    return ::mirro::SplitDatabaseName(name, server, fileName);
}

int32_t TMirrovanDatabases::LookupInteger(const std::string& sql, const std::string& missingMessage) {
    TVariant value = QueryValue(CfgDatabase(), sql);
    // A null result raises code 1 with the caller's message, so a missing definition cannot be
    // mistaken for the number 0.
    if (value.IsNull()) RaiseMirrovanError(missingMessage, 1);
    return static_cast<int32_t>(value.AsInt64());
}

int32_t TMirrovanDatabases::GetSourceDBId(int32_t schemaId) {
    // The source of a schema is its SCHEMADB row with group 0; target groups therefore need other
    // ids.
    return LookupInteger(Format("SELECT SD.DBID FROM {} SD WHERE SD.SCHEMAID={} AND SD.GROUPID=0",
                                ConfigTableName(kCfgSchemaDb), schemaId),
                         Format("Schema {} not defined", schemaId));
}

int32_t TMirrovanDatabases::GetSchemaType(int32_t schemaId) {
    return LookupInteger(
        Format("SELECT S.SCHEMATYPE FROM {} S WHERE S.SCHEMAID={}", ConfigTableName(kCfgSchemata), schemaId),
        Format("Schema {} not defined", schemaId));
}

std::string TMirrovanDatabases::GetDatabaseName(int32_t dbId) {
    TVariant value = QueryValue(
        CfgDatabase(), Format("SELECT D.NAME FROM {} D WHERE D.DBID={}", ConfigTableName(kCfgDatabases), dbId));
    if (value.IsNull()) RaiseMirrovanError(Format("Database {} not defined", dbId), 1);
    return value.AsString();
}

int32_t TMirrovanDatabases::GetDatabaseType(int32_t dbId) {
    return LookupInteger(Format("SELECT D.DBTYPE FROM {} D WHERE D.DBID={}", ConfigTableName(kCfgDatabases), dbId),
                         Format("Database {} not defined", dbId));
}

int32_t TMirrovanDatabases::GetDBMask(int32_t schemaId, int32_t groupId, int32_t dbId) {
    TVariant value =
        QueryValue(CfgDatabase(), Format("SELECT DBMASK FROM {} S WHERE S.SCHEMAID={} AND S.GROUPID={} AND S.DBID={}",
                                         ConfigTableName(kCfgSchemaDb), schemaId, groupId, dbId));
    // Unlike the lookups above, a missing mask is reported as -1 and not raised. Callers must test
    // for it before using the value as bits, because -1 has every bit set.
    return value.IsNull() ? -1 : static_cast<int32_t>(value.AsInt64());
}

// Returns 0 for an accepted version, 1 when no version is stored and 2 when the stored one is
// below the minimum.
int TMirrovanDatabases::CheckConfigVersion() {
    std::string version = GetEnvironmentValue(ConfigDatabase(), ConfigDatabasePrefix, "", kVersionVariable);
    // Texts compare by character codes.
    if (version == kConfigVersion || version >= std::string(kMinConfigVersion)) return 0;
    return version.empty() ? 1 : 2;
}

bool TMirrovanDatabases::CountAbove0(TIBDatabase& database, const std::string& sql) {
    TVariant count = QueryValue(database, sql);
    return !count.IsNull() && count.AsInt64() > 0;
}

bool TMirrovanDatabases::RelationExists(TIBDatabase& database, const std::string& name) {
    // The name is first brought to its stored form and then escaped for the literal. In dialect 1
    // " items " is looked up as ITEMS; in other dialects O'X keeps its case and is written as
    // 'O''X'.
    return CountAbove0(database, Format("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='{}'",
                                        EscapeSQLQuotes(NormalizeName(database.SQLDialect(), name))));
}

bool TMirrovanDatabases::GeneratorExists(TIBDatabase& database, const std::string& name) {
    return CountAbove0(database, Format("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME='{}'",
                                        EscapeSQLQuotes(NormalizeName(database.SQLDialect(), name))));
}

// An increment of 0 only reads the generator; any other value advances it, and a rollback does not
// take that back. The result 0 can mean a missing generator as well as a generator standing at 0.
int64_t TMirrovanDatabases::GeneratorValue(TIBDatabase& database, const std::string& name, int64_t increment) {
    // Tested first because a statement that names an unknown generator fails when it is prepared.
    if (!GeneratorExists(database, name)) return 0;
    const int dialect = database.SQLDialect();
    // Read as BIGINT, so that values past 2^31-1 come through. Dialect 1 knows
    // no BIGINT: there GEN_ID itself answers a 32-bit value.
    std::string genId = Format("GEN_ID({}, {})", QuoteName(dialect, name), increment);
    if (dialect != 1) genId = Format("CAST({} AS BIGINT)", genId);
    // The condition limits the query to the generator's own row, so GEN_ID is evaluated once.
    // Without it the generator would advance once for each row of RDB$GENERATORS. The name appears
    // in two forms, as a quoted identifier inside GEN_ID and as an escaped text in the condition.
    TVariant value = QueryValue(database, Format("SELECT {} FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME='{}'", genId,
                                                 EscapeSQLQuotes(NormalizeName(dialect, name))));
    return value.IsNull() ? 0 : value.AsInt64();
}

std::string TMirrovanDatabases::GetTriggerName(int32_t schemaId, int32_t groupId, const std::string& objPrefix,
                                               const std::string& action, const std::string& relationName,
                                               int32_t relationId) {
    // The name depends on nothing but the arguments, so the same six values give the same trigger
    // name on each call.
    return TriggerNameText(schemaId, groupId, objPrefix, action, relationName, relationId);
}

}  // namespace mirro
