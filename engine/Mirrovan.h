#pragma once
// TMirrovan: the replicator component. One object holds everything a
// replication run needs besides the databases themselves (the configuration
// database it reads, its loggers, its variables, a cache of relation
// definitions, the switches that control error logging); every engine
// operation is one of its methods. The host's data module creates one for its
// own use, every replication task is a TMirrovanTask derived from it, and the
// package converter creates a bare one.
//
// Its operations are declared in layers, each one a header of its own with
// the contracts of its operations, each using the ones below it:
//   TMirrovanCore         state, loggers, clock, status, stop request, SQL
//                         execution                          MirrovanCore.h
//   TMirrovanDatabases    connections, configuration lookups, variables,
//                         environment values, scrambling     MirrovanDatabases.h
//   TMirrovanReplication  relation cache, log procedure calls, targets, the
//                         runs and their packages, script player, XML export
//                                                            MirrovanReplication.h
//   TMirrovan             administration of the replicated and configuration
//                         databases (library mirro_admin)    this header
// Only TMirrovan (and classes derived from it) can be made: the layers'
// constructors are protected, so Self() of any layer is the whole component.
#include <cstdint>
#include <string>

#include "engine/MirrovanReplication.h"

namespace mirro {

class TIBSecurityService;

class TMirrovan : public TMirrovanReplication {
public:
    TMirrovan();
    ~TMirrovan() override;

    // ================================================================ administration: objects, configuration database
    // (admin/MirrovanObjects.cpp, admin/MirrovanConfigDb.cpp; library
    // mirro_admin) Existence tests compare NormalizeName forms; statements
    // write names with QuoteName; errors of the database layer propagate.
    bool FieldExists(TIBDatabase& database, const std::string& relation, const std::string& field);
    bool ProcedureExists(TIBDatabase& database, const std::string& name);
    bool TriggerExists(TIBDatabase& database, const std::string& name);
    bool IndexExists(TIBDatabase& database, const std::string& name);
    bool RoleExists(TIBDatabase& database, const std::string& name);
    bool FunctionExists(TIBDatabase& database, const std::string& name);
    // Objects depending on name, leaving out the table's own triggers
    // ("TG_" + one character + "_" + name + "_" ...).
    bool HasDependents(TIBDatabase& database, const std::string& name);
    // By object kind (ObjectKinds.h); false for any other kind.
    bool ObjectExists(TIBDatabase& database, int kind, const std::string& name);
    // Unless it exists: logs "Creating <WORD> "<name>"" (verbose) and runs
    // "CREATE <WORD> <quoted name> <body>" ("DECLARE" for external functions).
    // True when created. Another kind raises EMirrovanError code 1.
    bool CreateObject(TIBDatabase& database, int kind, const std::string& name, const std::string& body);
    // When it exists: logs "Dropping <WORD> "<name>"", reconnects on request,
    // and drops it unless HasDependents (then only the verbose message
    // "An object is depending on "<name>"").
    void DropObject(TIBDatabase& database, int kind, const std::string& name, bool reconnect);
    // Type name (trimmed), length and sub type (-1 for NULL) of a column;
    // relation and field as stored. False when the column is missing.
    bool GetFieldType(TIBDatabase& database, const std::string& relation, const std::string& field,
                      std::string& typeName, int32_t& length, int32_t& subType);
    // The column's length, -1 when it is missing.
    int32_t GetFieldLength(TIBDatabase& database, const std::string& relation, const std::string& field);
    // Connects ConfigDatabase (creating the file with createFile when the
    // attach failed because the file does not exist) and creates the missing
    // configuration tables; a new ENVIRONMENT table gets the version record.
    void CreateConfigDatabase(bool createFile);
    // Brings the tables of an older release to the current columns (steps
    // that find their table missing are skipped), creates missing tables and
    // stores the version record.
    void UpgradeConfigDatabase();

    // ================================================================ administration: maintenance
    // (admin/Statistics.cpp, admin/BackupRestore.cpp, admin/CloneDatabase.cpp,
    // admin/ProcSkeletons.cpp, admin/GenerateRelations.cpp,
    // admin/UpgradeDatabase.cpp; library mirro_admin)
    // Zero S_INSERT..S_MSEC of RELATIONS rows / SCHEMATA rows; an id of 0
    // matches any. Run in ConfigTransaction (started and committed when idle,
    // commit-retained when it was active).
    void ClearRelationStatistics(int32_t schemaId, int32_t groupId, int32_t relationId);
    void ClearSchemaStatistics(int32_t schemaId);
    // Backup / restore of database through the server's services
    // (TBackupOption / TRestoreOption bits); the backup file's variables are
    // expanded; the service output is logged on DBLog (verbose with
    // LogVerbose). A service that could not be attached does nothing.
    void BackupDatabase(TIBDatabase& database, const std::string& title, const std::string& backupFile,
                        uint32_t options);
    void RestoreDatabase(TIBDatabase& database, const std::string& title, const std::string& backupFile,
                         uint32_t options, int32_t pageSize);
    // The same for a DATABASES row under its administrator account; a DBTYPE
    // other than 0 raises EMirrovanError code 0; a missing row does nothing.
    void BackupDatabaseById(int32_t dbId, const std::string& backupFile, uint32_t options);
    void RestoreDatabaseById(int32_t dbId, const std::string& backupFile, uint32_t options, int32_t pageSize);
    // Copies the schema's source database over database dbId (backup and
    // restore through a private temporary file), then drops the replication
    // objects in the copy. empty: structure only plus the source's CONFIG rows
    // (both databases must have the same OBJPREFIX).
    void CloneDatabase(int32_t schemaId, int32_t groupId, int32_t dbId, bool empty);
    // In target dbId: an empty procedure with the relation's parameters for
    // each enabled relation of the group with TARGETTYPE 'P' whose procedure
    // is missing (ProcSkeletons.h for the parameter types).
    void CreateStoredProcedures(int32_t schemaId, int32_t groupId, int32_t dbId);
    // Adds RELATIONS rows for the source's user tables and FIELDS rows for
    // their primary-key (1), foreign-key (2) and stored (3) columns; lowers
    // field types, never deletes. One configuration commit; rolled back on error.
    void GenerateRelations(int32_t schemaId, int32_t groupId);
    // Brings the replication objects of database dbId from an older form to
    // the current one, keeping its pending log; can be rerun after a failure.
    void UpgradeDatabase(int32_t dbId);

    // ================================================================ administration: replication objects, users
    // (admin/SystemObjects.cpp, admin/DropObjects.cpp, admin/CleanData.cpp,
    // admin/ReplUsers.cpp; library mirro_admin; texts in
    // admin/SystemObjectsText.h and admin/RelationTriggersText.h)
    // Each runs in ConfigTransaction: an idle one is started here and
    // committed at the end (rolled back on an error, which is raised again);
    // an active one is left to the caller.

    // Installs the replication objects into a database: the missing objects
    // and their grants; with schemaId the schema's CONFIG rows (rewritten),
    // the replication user's (or role's) grants, missing SNAPSHOT rows and, in
    // a source (groupId 0; dbId then becomes the schema's source), the
    // relation triggers; the "_VERSION" row and the custom fields. Names,
    // key lengths and logged columns are checked before any DDL runs. A
    // DBTYPE other than 0 raises EAbortSilently (see admin/SystemObjects.h).
    void CreateSystemObjects(int32_t schemaId, int32_t keyLength, int32_t groupId, int32_t dbId);
    // Removes the schema's relation triggers and CONFIG rows; unless
    // triggersOnly also its log rows and the objects no other schema uses
    // (generators stay).
    void DropSystemObjects(int32_t schemaId, int32_t groupId, int32_t dbId, bool triggersOnly);
    // Removes what the schema's source holds for target dbId of the group
    // (dbId 0: for the whole group): LOG and MAN rows, TRANSFER rows.
    void CleanSystemData(int32_t schemaId, int32_t groupId, int32_t dbId);
    // Adds the CUSTOMFIELDS columns of DATABASES row dbId to the database's
    // replication tables.
    void AddCustomFields(TIBDatabase& database, const std::string& objPrefix, int32_t dbId);
    // The server knows the user (compared without regard to case).
    bool ServerUserExists(TIBSecurityService& service, const std::string& userName);
    // Creates the SCHEMADB row's replication user (upper case) on the
    // database's server, or sets its password; SYSDBA is never touched.
    void CreateServerObjects(int32_t schemaId, int32_t groupId, int32_t dbId);
    // Removes the row's replication user from the server.
    void DropServerObjects(int32_t schemaId, int32_t groupId, int32_t dbId);
    // The operations above for every (enabled, for the create operations)
    // SCHEMADB row of a database; the drop of objects also for every schema
    // the database's own CONFIG table names.
    void CreateSystemObjectsForDatabase(int32_t dbId, int32_t keyLength);
    void DropSystemObjectsForDatabase(int32_t dbId, bool triggersOnly);
    void CreateServerObjectsForDatabase(int32_t dbId);
    void DropServerObjectsForDatabase(int32_t dbId);

protected:
    void ConvertSyncActionsToBlob(TIBDatabase& database);
};

}  // namespace mirro
