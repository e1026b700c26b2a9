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
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/StringList.h"
#include "base/Variant.h"
#include "engine/EngineText.h"
#include "engine/Logger.h"
#include "engine/ValueList.h"

namespace mirro {

class TIBDatabase;
class TIBTransaction;
class TIBSQL;
class TIBDataSet;
class TIBDataSet2;
class TIBXSQLVAR;
class TIBStoredProc;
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

    // ================================================================ later sections
    // Connections and configuration lookups
    // Variables, environment values and password scrambling
    // Log records and field definitions (relation cache)
    // Target databases
    // Runs: online, synchronization, offline packages
    // Administration

private:
    void LogSQLError(const std::exception& e, const std::string& sql);

    std::unique_ptr<TIBTransaction> configTransaction_;
    std::vector<std::unique_ptr<TLogger>> ownedLoggers_;
    bool utf8Strings_ = true;
};

}  // namespace mirro
