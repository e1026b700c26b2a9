#pragma once
// TMirrovan: the replicator component. One object holds everything a
// replication run needs besides the databases themselves (the configuration
// database it reads, its loggers, its variables, a cache of relation
// definitions, the switches that control error logging); every engine
// operation is one of its methods.
//
// Ownership: the replicator owns ConfigTransaction, Cache, Variables,
// Environment and the loggers handed to AdoptLogger. ConfigDatabase, DBLog
// and ReplLog are not owned; a replicator without loggers logs nothing. The
// configuration transaction follows ConfigDatabase, and forgets it when that
// database object is destroyed.
//
// Threads: a replicator is used by one thread at a time (ConfigTransaction is
// shared by all its statements on the configuration database). Only Stopping
// may be set from another thread.
//
// The class grows section by section; each section's operations are
// implemented in their own source files:
//   core (this header's first sections)      Mirrovan.cpp
//   SQL execution                              MirrovanSql.cpp
// Later sections (connections and lookups, variables, relation cache,
// targets, runs, packages, administration) add their declarations below the
// marked places and their code in files of their own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/StringList.h"
#include "base/Variant.h"
#include "engine/EngineText.h"
#include "engine/logging/Logger.h"
#include "engine/ValueList.h"

namespace mirro {

class TIBDatabase;
class TIBTransaction;
class TIBSQL;
class TIBDataSet;
class TIBDataSet2;
struct TSyncActions;
class TIBXSQLVAR;
class TIBStoredProc;
class TLogProcStatements;
class TIBCustomService;
class TIBSecurityService;
class TStream;
class TReplLogField;
class TReplLogRecord;
struct TPackageField;
enum class TServiceProtocol;
class TReplTargetDatabase;
class TMirrovan;

// Progress of a run: elapsed milliseconds and the number of handled rows.
using TOnUpdateStatusEvent = std::function<void(TMirrovan& sender, uint32_t aTicks, uint32_t aCnt)>;

class TMirrovan {
public:
    // ================================================================ core
    // Creates the owned lists (Cache sorted), the built-in variables "_VER_",
    // "_DIR_" and the context variable "DUMMY", and ConfigTransaction with
    // "write", "read_committed", "rec_version", "wait" and commit-retaining
    // as its default action.
    TMirrovan();
    virtual ~TMirrovan();
    TMirrovan(const TMirrovan&) = delete;
    TMirrovan& operator=(const TMirrovan&) = delete;

    // ---- published properties
    TIBDatabase* ConfigDatabase() const;
    // Stores the database and makes it the default database of ConfigTransaction.
    void SetConfigDatabase(TIBDatabase* value);
    std::string ConfigDatabasePrefix;  // put before every configuration table name
    TLogger* DBLog = nullptr;          // engine, connection and SQL error messages
    TLogger* ReplLog = nullptr;        // replication progress
    std::string LogName;               // passed with every Log call of the engine
    TStringList Environment;           // name=value variables, unsorted
    void SetEnvironment(const TStringList& value) { Environment.Assign(value); }
    bool NowAsUTC = false;             // stamps in UTC instead of local time
    bool LogErrSQLCmds = false;        // log the text of a failing statement
    bool LogErrSQLParams = false;      // log the parameter values of a failing statement
    bool LogVerbose = false;           // verbose messages on DBLog
    bool TraceSQL = false;             // connect databases with all client trace flags
    // Changes applied to a target in one transaction (and retired at the
    // source in one transaction) by the online run and the offline apply;
    // 1 or less: each change is committed on its own.
    int32_t BatchSize = kDefaultBatchSize;
    static constexpr int32_t kDefaultBatchSize = 500;
    TOnUpdateStatusEvent OnUpdateStatus;

    // ---- fields
    TIBTransaction& ConfigTransaction() { return *configTransaction_; }
    TValueList Cache;                  // sorted; relation definitions and per-run markers
    TStringList Variables;             // built-in and context variables, unsorted
    bool Utf8Strings() const { return utf8Strings_; }
    std::atomic<bool> Stopping{false};  // the stop request of a task

    // ---- owned loggers
    // Takes ownership of a logger (the host creates DBLog and ReplLog so) and
    // returns it; it lives until FreeLogger or the replicator's end.
    TLogger* AdoptLogger(std::unique_ptr<TLogger> logger);
    // Frees an adopted logger and clears DBLog / ReplLog where they point to
    // it; a logger that was not adopted is only unhooked.
    void FreeLogger(TLogger* logger);

    // ---- clock, status, stop
    // Local time, or UTC with NowAsUTC; milliseconds kept.
    TDateTime Now() const;
    virtual void DoUpdateStatus(uint32_t aTicks, uint32_t aCnt);
    virtual bool StopRequested();
    // On the main thread: runs the work other threads queued for it.
    void ProcessPendingSync();
    void ClearCache() { Cache.Clear(); }

    // ---- logging shortcuts (an absent logger logs nothing)
    void LogDB(uint8_t channel, const std::string& text) { TLogger::LogTo(DBLog, LogName, channel, text); }
    void LogRepl(uint8_t channel, const std::string& text) { TLogger::LogTo(ReplLog, LogName, channel, text); }

    // ---- context variables
    // Clear empties Variables first; "_VER_" and "_DIR_" are always set; then
    // each name gets its value (an empty value removes the name).
    void SetContextVariables(const TStringOpenArray& names, bool clear, const TStringOpenArray& values);

    // ================================================================ SQL execution
    // Every statement of the engine and the administration code runs through
    // these. Transaction rule of ExecSQL and QueryValue: the given transaction,
    // else ConfigTransaction for the configuration database, else the
    // database's default transaction; an active transaction is used and left
    // as it is; an idle one is started, committed on success, and on error
    // rolled back (a lost connection ignored) before the error is raised again.

    // Runs a statement without result; the text is sent unchanged (":word" is
    // no parameter). Returns the rows affected.
    int32_t ExecSQL(TIBDatabase& database, const std::string& sql, TIBTransaction* transaction = nullptr);
    // Runs a query and returns its first row: Null without a row, the value of
    // a single column, else an array of the column values.
    void QueryValue(TIBDatabase& database, const std::string& sql, TVariant& result,
                    TIBTransaction* transaction = nullptr);
    TVariant QueryValue(TIBDatabase& database, const std::string& sql, TIBTransaction* transaction = nullptr);

    // Execute / open with error logging: a failure probes the connection,
    // logs "SQL exec error ..." (LogErrSQLCmds) and the parameter values
    // (LogErrSQLParams, prepared statements) on DBLog with channel 3, and is
    // raised again.
    void SQLExecQuery(TIBSQL& statement);
    bool SQLNext(TIBSQL& statement);
    // Close / rollback swallow an error of a lost connection when ignoreLost.
    void SQLClose(TIBSQL& statement, bool ignoreLost);
    void DataSetOpen(TIBDataSet2& dataSet);
    void DataSetNext(TIBDataSet& dataSet);
    void DataSetClose(TIBDataSet& dataSet, bool ignoreLost);
    void ExecProc(TIBStoredProc& storedProc);
    void StartTransaction(TIBTransaction& transaction);
    void Commit(TIBTransaction& transaction, bool retaining);
    void Rollback(TIBTransaction& transaction, bool retaining, bool ignoreLost);
    // DBLog, channel 0, only with LogVerbose.
    void VerboseLog(const std::string& text);
    // "NAME"=value,... of a statement's parameters on DBLog, channel 3.
    void LogSQLParams(const TIBSQL& statement);
    // "NAME":<direction>=value,... of a procedure's parameters on DBLog,
    // channel 3; directions U, I, O, I/O, R.
    void LogProcParams(TIBStoredProc& storedProc);

    // ================================================================ Replication runs
    // The runs a task executes (MirrovanRuns.cpp until each run lands in its
    // own source file). Lists are ids; an empty list means "all".
    //   ReplicateOnline: the log of database (object prefix objPrefix) into
    //     the targets of its groups; tgtDBIds filters the targets (0 accepts
    //     every target); options: the task's ReplOptions.
    //   ReplicateOfflineSource: acknowledgements received and processed, a new
    //     package built and sent for the target databases dbIds; options keeps
    //     bit 1 only.
    //   ReplicateOfflineTarget: packages received and applied, acknowledgements
    //     sent; options: the whole option word.
    //   Synchronize: the relations of schemaId compared and repaired in the
    //     targets of groupIds / tgtDBIds; connects its databases itself.
    // Faults that left the last online or offline run incomplete without
    // ending it, each logged where it happened: a target whose connection was
    // lost, a package that could not be sent or fetched, a transfer session
    // that could not be opened. The caller reports such a run as failed.
    int32_t RunFaults() const { return runFaults_; }
    void ReplicateOnline(TIBDatabase& database, const std::string& objPrefix, const TIntegerOpenArray& schemaIds,
                         const TIntegerOpenArray& groupIds, const TIntegerOpenArray& tgtDBIds, uint16_t options);
    void ReplicateOfflineSource(TIBDatabase& database, const std::string& objPrefix,
                                const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                                const TIntegerOpenArray& dbIds, const std::string& offlineDir, bool receiveData,
                                bool sendData, bool resendData, uint16_t options);
    void ReplicateOfflineTarget(TIBDatabase& database, const std::string& objPrefix,
                                const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                                const TIntegerOpenArray& dbIds, const std::string& offlineDir, bool receiveData,
                                bool sendData, bool resendData, uint16_t options);
    void Synchronize(int32_t schemaId, const TIntegerOpenArray& groupIds, const TIntegerOpenArray& tgtDBIds);

    // ---- synchronization actions (engine/SyncActions.cpp; format and
    // contracts in engine/SyncActions.h)
    static void ParseSyncActions(const std::string& text, bool resolve, TSyncActions& actions);
    static void SyncActionsToText(const TSyncActions& actions, std::string& text);

    // ================================================================ offline packages and runs
    // (engine/PackageName.cpp, engine/PackageBuild.cpp, engine/PackageApply.cpp,
    // engine/PackageAck.cpp, engine/OfflineSend.cpp, engine/OfflineReceive.cpp,
    // engine/ReplicateOffline.cpp; plug-in binding in TransferBinding.h and
    // EncoderBinding.h; files and the transaction scope in OfflineFiles.h)
    // Build, apply and acknowledge run in the default transaction of the
    // replicated database's connection (idle at the call, see OfflineFiles.h).
    // Their finish callback runs inside that transaction after the package
    // work is complete and before the commit (the runs save the package file
    // and mark the TRANSFER rows there); an error in it rolls everything back.
    using TPackageFinish = std::function<void(int32_t transferId)>;

    // "<schema:5>_<kind>_" + "<group:5>_" (group not 0) + "<db:5>_" (db also
    // not 0) + "<transfer:10>" (transfer also not 0), lower case; "" for
    // schema 0. The source database id is not part of the name.
    virtual std::string GetPackageName(int32_t schemaId, char kind, int32_t groupId, int32_t sourceDBId,
                                       int32_t dbId, int32_t transferId);
    // Appends an 'S' package for target dbId to stream: the log rows that
    // still have the target's bit (moved to DBMASK_PENDING), acknowledge2
    // blocks for answers processed here, resend blocks; records the package
    // in TRANSFER. Returns its TRANSFERID, 0 when nothing was written (then
    // nothing is marked).
    virtual int32_t BuildSourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                       int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& stream,
                                       bool onlyWithRecords, const TPackageFinish& finish = {});
    // Applies an 'S' package (at its start in package) to the target and
    // writes the 'T' answer with one result item per handled record. A lost
    // target connection, or any error a target does not classify, aborts the
    // apply (nothing of the TRANSFER bookkeeping is committed).
    virtual int32_t ApplySourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                       int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& package,
                                       TStream& answer, const std::string& dir, TDateTime stampRec,
                                       uint16_t options, TDateTime& procStamp, const TPackageFinish& finish = {});
    // Processes a 'T' package at the source: answered log rows leave the
    // target's pending bit (to the manual log for failed records with
    // options bit 1), stamps stored in TRANSFER.
    virtual void ProcessAckPackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                   int32_t groupId, int32_t sourceDBId, int32_t dbId, int32_t transferId,
                                   TStream& package, const std::string& dir, uint16_t options,
                                   const TPackageFinish& finish = {});

    // Steps of the offline runs for one SCHEMADB row (dir: the expanded
    // offline directory with a trailing "/"). Sending and receiving log their
    // own errors and return; processing logs per package.
    void SendPackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind,
                      int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir, bool resend);
    void ReceivePackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind,
                         int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir);
    void ProcessReceivedPackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind,
                                 int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir,
                                 uint16_t options);
    // Builds and saves a data package; its TRANSFERID or 0. Errors propagate.
    int32_t PrepareSourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                 int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir,
                                 bool onlyWithRecords);

    // ================================================================ later sections
    // Connections and configuration lookups
    // Variables, environment values and password scrambling
    // Log records and field definitions (relation cache)
    // Target databases
    // Runs: online, synchronization, offline packages
    // Administration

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
    void ConnectReplDatabase(TIBDatabase& database, int32_t schemaId, int32_t groupId, int32_t dbId,
                             bool useOffDbId, std::string& objPrefix);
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
                                       const std::string& action, const std::string& relationName,
                                       int32_t relationId);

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
    void LoadEnvironment(TIBDatabase& database, const std::string& objPrefix, bool includeSystem,
                         TStringList& lines);
    // See Scramble.h and Identifiers.h.
    static std::string ScramblePassword(const std::string& text, bool scramble);
    static bool IsScrambled(const std::string& text);
    static std::string QuoteName(int dialect, const std::string& name);
    static std::string NormalizeName(int dialect, const std::string& name);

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

    // ================================================================ log records, relation cache, packages, log procedures
    // (engine/RelationCache.cpp, engine/PackageRecord.cpp,
    // engine/LogProcCalls.cpp; record classes in ReplLogRecord.h, field
    // definitions in ReplFieldDefs.h, the package codec in Package*.h)

    // Fills the relation cache entries of a relation once (prefix
    // "RD_<schema>_<group>_<relation>_", see ReplFieldDefs.h) from the
    // configuration's RELATIONS and FIELDS; true when the relation has fields.
    // A relation without fields stores only Count "0". A transaction started
    // here is rolled back, also on an error (which is raised again).
    bool CacheRelationDefs(int32_t schemaId, int32_t groupId, int32_t relationId, std::string& prefix);
    // Moves the cursor of a record's FIELD2 statement (rows ordered by MODE,
    // 'N' before 'O', then FIELDID) to the row of mode and fieldId; a target
    // before the current row, or any target once the cursor is past the last
    // row, re-executes the statement first. True when found.
    bool LocateFieldData(TIBSQL& statement, char mode, int32_t fieldId);

    // One typed package value of an accessor (tag (' ', 0) for null): the
    // letter of its type code, its value built exactly (scaled numbers as
    // decimals, 64-bit integers whole), texts as UTF-8 (Utf8Strings).
    void WriteFieldValue(TStream& stream, const TReplLogField* field);
    void WriteSQLVarValue(TStream& stream, const TIBXSQLVAR& column);
    // The typed value at the position (ReadPackageFieldVariant, ReplLogField.h).
    static void ReadFieldValue(TStream& stream, bool utf8, TVariant& value);
    // Writes one record as a relation block (once per relation while the
    // cache keeps "<prefix>OffRelDone") and a record block with its NEW and
    // OLD lists (type-2 fields; a missing new value falls back to the current
    // row; still missing: tag (' ', 3)) and its current-row list. Increments
    // recordCount, and relationCount for a relation block.
    virtual void WritePackageRecord(TReplLogRecord& rec, TStream& stream, int32_t& recordCount,
                                    int32_t& relationCount);
    // When transferId is 0: the next value of the generator prefix +
    // "GEN_TRANSFERID" of database (0 when it is missing).
    void EnsureTransferId(TIBDatabase& database, int32_t& transferId, const std::string& prefix);
    // Matches a package's relation block with the target's cached definition
    // under prefix: "OffRelationName" and the "Remap_" entries. Names are
    // compared in their stored package form (PackageStoredName), field names
    // also without regard to case; mismatches are logged on DBLog channel 3.
    void MapPackageRelation(const std::string& prefix, const std::string& relationName, int32_t relationId,
                            const std::vector<TPackageField>& fields);

    // LOG_DELETE / MAN_DELETE of database (procedure prefix + word) for one
    // log or manual-log row; answer the procedure's RESULT. actionType 0
    // served, 1 sent and pending, 2 failed (to the manual log). An empty
    // description and an absent or empty conflict stream are sent as NULL;
    // a description is stored as "<stamp>: <text>\r\n". Run in the
    // database's default transaction: an idle one is started and committed
    // (rolled back on an error); an active one is left to its owner.
    // With statements, the call prepared there for the connection is reused
    // (LogProcStatements.h); without, the call is prepared for this call.
    // describedAt: the stamp of the description (the time the change failed,
    // for a call made later); without, Now.
    uint8_t CallLogDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t seqId,
                          int32_t dbMask, int32_t actionType, const std::string& description, TStream* conflict,
                          TLogProcStatements* statements = nullptr, const TDateTime* describedAt = nullptr);
    uint8_t CallManDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t seqId,
                          int32_t dbMask, int32_t actionType, TLogProcStatements* statements = nullptr);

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

    // ================================================================ snapshot script player
    // (engine/RunScript.cpp; the script reader and the connection helper in
    // ScriptPlayer.h)
    // Plays a script of the script target from stream into the database of
    // the schema group (dbId 0: the schema's source database), connected under
    // the replication user of its SCHEMADB row. A run stamp comment selects
    // the statements that follow it by fromStamp / toStamp (0: no bound,
    // compared as "@yyyymmdd hhnnss" texts), a sequence comment by fromSeqId /
    // toSeqId (0: no bound); without bounds everything is selected. Each
    // selected statement is executed as it stands and committed (retaining);
    // blob comments after a selected insert or update write their value into
    // the row they name. A played statement that follows its own sequence
    // comment moves the SEQID of the database's SNAPSHOT row forward (unless
    // updateSnapshot is false). Database errors of statements and blob
    // comments are logged on DBLog (channel 3, "Database error ...") and
    // playing goes on; errors of the SNAPSHOT update likewise ("Error writing
    // to snaphot table ..."); a lost connection and any other error end the
    // run. total counts the statements read, executed those executed, blobs
    // the blob values written (the counters are added to).
    void RunScript(int32_t schemaId, int32_t groupId, int32_t dbId, int32_t fromSeqId, int32_t toSeqId,
                   bool updateSnapshot, TDateTime fromStamp, TDateTime toStamp, TStream& stream, int32_t& total,
                   int32_t& executed, int32_t& blobs);

    // ================================================================ targets and the online run
    // (engine/ReplTargetFactory.cpp, engine/BlobComment.cpp,
    // engine/ReplicateOnline.cpp; target classes in ReplTarget.h,
    // ReplTargetIB.h, ReplTargetLogger.h)

    // The target of the SCHEMADB row of schema and group whose keyColumn
    // ("DBMASK" or "DBID") equals keyValue: a database target (DBTYPE 0,
    // connected under the row's replication user; objPrefix gets the prefix
    // the connection reports) or a script target (any other DBTYPE, on a file
    // logger over FILENAME with variables expanded). name gets the database's
    // NAME. Null without a row; a connection error propagates.
    virtual std::unique_ptr<TReplTargetDatabase> CreateTargetDatabase(int32_t schemaId, int32_t groupId,
                                                                      const std::string& keyColumn,
                                                                      int32_t keyValue, std::string& name,
                                                                      std::string& objPrefix);
    // One blob comment of a script (BlobComment.h); comment is empty for an
    // empty value. asHex for a blob, false for a memo.
    virtual void BlobToComment(const std::string& tableName, const std::string& fieldName,
                               const std::string& keyCondition, bool asHex, const std::string& value,
                               std::string& comment);
    // The inverse of BlobToComment for the comment's text between "/*" and
    // "*/", its start trimmed (starting with the kind word), its end as
    // written (a memo's trailing blanks and line breaks are its own).
    virtual void CommentToBlob(const std::string& comment, std::string& tableName, std::string& fieldName,
                               std::string& keyCondition, std::string& value);

    // ================================================================ package-to-XML export
    // (engine/PackageXml.cpp, engine/PackageXmlExport.cpp; document layout,
    // text rules and the free helpers in PackageXml.h) Used by the converter
    // on a replicator without connections or loggers.

    // The package that fills stream (from its start) as one XML text:
    // encoder layers undone (UnwrapPackageLayers), header, magic and CRC
    // checked, relation blocks put into Cache (emptied first) under
    // "OPX_<schema>_<group>_<relation>_", records, acknowledgements and
    // resends rendered; XmlHeader ("package", "offpackage.dtd", level) in
    // front. Errors (EMirrovanError code 1) end the conversion: the codec's
    // "Bad offline package magic number", "Stream corrupted, bad CRC", "Bad
    // package" (also a status other than 'S'/'T', a block kind foreign to the
    // status, a REPLTYPE other than 'I'/'U'/'D', a value list longer than the
    // relation's fields), the encoder errors, and "Record <seq> of relation
    // <id> has no relation block in the package".
    std::string PackageToXml(TStream& stream, uint8_t level);
    // Level 0: empty; 1: the XML declaration line; any other: the declaration
    // and "<!DOCTYPE name SYSTEM \"systemId\">", each line ended by CR LF.
    static std::string XmlHeader(const std::string& name, const std::string& systemId, uint8_t level);
    // One element and its line break. Attributes in order; one with an empty
    // name is left out, an empty value written empty. lineBreak puts CR LF
    // after the start tag; an empty content gives an empty-element tag.
    // Names and values are written as given (values escaped by the caller).
    static std::string XmlElement(const std::string& name, const TStringOpenArray& attrNames,
                                  const TStringOpenArray& attrValues, bool lineBreak, const std::string& content);
    // Reads one typed value and returns its value element (XmlValueElementOf);
    // a value with the letter ' ' is consumed and gives "".
    static std::string XmlValueElement(TStream& stream, const std::string& fieldName, bool utf8);
    // Reads one conflict record and returns its conflict element with the
    // sourcerecord and targetrecord lists.
    static std::string XmlConflict(TStream& stream);

protected:
    // Helpers of the sections above.
    void ApplyConnectionFields(TIBDatabase& database, int32_t dbId, const TVariant& fileName, const TVariant& user,
                               const TVariant& password, const TVariant& role, const TVariant& charset,
                               const TVariant& dialect);
    int32_t LookupInteger(const std::string& sql, const std::string& missingMessage);
    std::optional<std::string> FindEnvironmentValue(TIBDatabase* database, const std::string& objPrefix,
                                                    const std::string& name);
    void SetEnvironmentValueIn(TIBDatabase& database, const std::string& objPrefix, const std::string& value,
                               const std::string& name, TIBTransaction* transaction);
    void ConvertSyncActionsToBlob(TIBDatabase& database);

public:

private:
    void LogSQLError(const std::exception& e, const std::string& sql);

    std::unique_ptr<TIBTransaction> configTransaction_;
    std::vector<std::unique_ptr<TLogger>> ownedLoggers_;
    bool utf8Strings_ = true;
    int32_t runFaults_ = 0;
};

}  // namespace mirro
