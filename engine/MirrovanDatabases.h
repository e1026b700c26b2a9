#pragma once
// TMirrovanDatabases: the second layer of the replicator component TMirrovan
// (Mirrovan.h): connections to the configured databases and lookups in the
// configuration database (MirrovanConnect.cpp), and the variables,
// environment values, password scrambling and identifier quoting that the
// connection settings and statements use (MirrovanVariables.cpp).
#include <cstdint>
#include <optional>
#include <string>

#include "engine/MirrovanCore.h"

namespace mirro {

class TIBCustomService;
enum class TServiceProtocol;

class TMirrovanDatabases : public TMirrovanCore {
public:
    // ================================================================ connections and configuration lookups
    // (MirrovanConnect.cpp) Configuration tables are addressed as
    // QuoteName(config dialect, ConfigDatabasePrefix + word); ids are formatted
    // into the texts; queries run on ConfigDatabase through QueryValue.

    // ConfigDatabase, or EMirrovanError code 1 when none is assigned.
    TIBDatabase& CfgDatabase();
    // QuoteName of ConfigDatabasePrefix + word for the configuration dialect.
    std::string ConfigTableName(const std::string& word);
    // Runs a COUNT query; true when it counts more than 0.
    bool CountAbove0(TIBDatabase& database, const std::string& sql);

    // Fills database for the administrator account of the DATABASES row dbId:
    // context variables reset to DBID, file name, user, role and character set
    // with variables expanded, password unscrambled (also when a variable
    // holds a scrambled value), dialect clamped to 1..3. False (nothing
    // changed) when the row is missing.
    bool SetAdminDatabaseParams(TIBDatabase& database, int32_t dbId, std::string& objPrefix, std::string& name);
    // SetAdminDatabaseParams, a new default transaction, "Connecting "<NAME>""
    // on DBLog, connect. A missing row does nothing.
    void ConnectAdminDatabase(TIBDatabase& database, int32_t dbId, std::string& objPrefix);
    // Connects a database of a schema group under the replication user of its
    // SCHEMADB row; with useOffDbId, a non-zero OFFDBID replaces the file,
    // character set, dialect, prefix and name. Context variables SCHEMAID,
    // GROUPID and DBID (the effective id). A missing row does nothing.
    void ConnectReplDatabase(TIBDatabase& database, int32_t schemaId, int32_t groupId, int32_t dbId, bool useOffDbId,
                             std::string& objPrefix);
    // Attaches service to the server of database dbId under its administrator
    // account; fileName gets the file part. A missing row does nothing.
    void ConnectDatabaseService(TIBCustomService& service, int32_t dbId, std::string& fileName);
    // Points service at the server of database (protocol and server from its
    // name, its parameter lines without lc_ctype), logs "Connecting service
    // "<title>"" and attaches it.
    void ConnectService(TIBCustomService& service, TIBDatabase& database, const std::string& title,
                        std::string& fileName);
    static TServiceProtocol SplitDatabaseName(const std::string& name, std::string& server, std::string& fileName);

    // Lookups; a missing value raises EMirrovanError code 1 "Schema <id> not
    // defined" / "Database <id> not defined".
    int32_t GetSourceDBId(int32_t schemaId);
    int32_t GetSchemaType(int32_t schemaId);
    std::string GetDatabaseName(int32_t dbId);
    int32_t GetDatabaseType(int32_t dbId);
    // DBMASK of a SCHEMADB row, -1 when the row is missing.
    int32_t GetDBMask(int32_t schemaId, int32_t groupId, int32_t dbId);
    // 0 usable ("2.0.03" or not below "2.0.01"), 1 no version (needs the
    // upgrade), 2 too old to upgrade.
    int CheckConfigVersion();
    // Existence by NormalizeName for the database's dialect (tables and views).
    bool RelationExists(TIBDatabase& database, const std::string& name);
    bool GeneratorExists(TIBDatabase& database, const std::string& name);
    // The generator's value after adding increment (0 reads it); 0 for a
    // missing generator (nothing is created).
    int64_t GeneratorValue(TIBDatabase& database, const std::string& name, int64_t increment);
    // "TG_" + action[0] + "_" + objPrefix + relationName[0..10) + "_S_G_R".
    virtual std::string GetTriggerName(int32_t schemaId, int32_t groupId, const std::string& objPrefix,
                                       const std::string& action, const std::string& relationName, int32_t relationId);

    // ================================================================ variables, environment values, scrambling
    // (MirrovanVariables.cpp) A variable is looked up in this order: Variables,
    // Environment, the ENVIRONMENT table of database (objPrefix), that of
    // ConfigDatabase (ConfigDatabasePrefix), the process environment as
    // "MIRRO_" + name, then as name (both only when not empty), then the
    // default. Tables are skipped for an absent or closed database or a missing
    // table; a row whose VAL is NULL counts as absent.
    std::string GetVariable(const std::string& name, const std::string& defaultValue, const std::string& objPrefix,
                            TIBDatabase* database);
    // Expands "$(name)" references (see VariableText.h); database may be null.
    std::string ExpandVariables(const std::string& text, TIBDatabase* database, const std::string& objPrefix);
    // The same for a text that may hold a password: an error names place,
    // never the text.
    std::string ExpandSecret(const std::string& text, TIBDatabase* database, const std::string& objPrefix,
                             const std::string& place);
    // Expands name=value lines and unscrambles scrambled values (expanding the
    // result again); every line ends with "\n". Errors name place.
    std::string ExpandParams(const std::string& params, TIBDatabase* database, const std::string& objPrefix,
                             const std::string& place = "parameters");
    // The process environment variable; true when it is not empty.
    static bool GetEnvVar(const std::string& name, std::string& value);
    // VAL of the name (compared in upper case) in objPrefix + "ENVIRONMENT";
    // defaultValue for an absent or closed database, a missing table or row.
    std::string GetEnvironmentValue(TIBDatabase* database, const std::string& objPrefix,
                                    const std::string& defaultValue, const std::string& name);
    // Updates the row of the name (any case), or inserts it with the name in
    // upper case.
    void SetEnvironmentValue(TIBDatabase& database, const std::string& objPrefix, const std::string& value,
                             const std::string& name);
    // Replaces the user variables (names not starting with "_") by the lines'
    // in one transaction of the database's default transaction; on error
    // nothing changes.
    void SaveEnvironment(TIBDatabase& database, const std::string& objPrefix, const TStringList& lines);
    // Sets lines' value of each row's name (in name order, system names only
    // with includeSystem); lines is not emptied first.
    void LoadEnvironment(TIBDatabase& database, const std::string& objPrefix, bool includeSystem, TStringList& lines);
    // See Scramble.h and Identifiers.h.
    static std::string ScramblePassword(const std::string& text, bool scramble);
    static bool IsScrambled(const std::string& text);
    static std::string QuoteName(int dialect, const std::string& name);
    static std::string NormalizeName(int dialect, const std::string& name);

protected:
    TMirrovanDatabases() = default;

    // Helpers of the sections above.
    void ApplyConnectionFields(TIBDatabase& database, int32_t dbId, const TVariant& fileName, const TVariant& user,
                               const TVariant& password, const TVariant& role, const TVariant& charset,
                               const TVariant& dialect);
    int32_t LookupInteger(const std::string& sql, const std::string& missingMessage);
    std::optional<std::string> FindEnvironmentValue(TIBDatabase* database, const std::string& objPrefix,
                                                    const std::string& name);
    void SetEnvironmentValueIn(TIBDatabase& database, const std::string& objPrefix, const std::string& value,
                               const std::string& name, TIBTransaction* transaction);
};

}  // namespace mirro
