#pragma once
// TMirrovanCore: the first layer of the replicator component TMirrovan
// (Mirrovan.h tells how the layers make it up): the state every operation
// uses (the configuration database and its transaction, the loggers, the
// variables, the relation cache, the switches of error logging, the stop
// request), the clock and the status event, and the execution of SQL that
// every statement of the engine and the administration code runs through
// (Mirrovan.cpp, MirrovanSql.cpp).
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
#include "engine/ValueList.h"
#include "engine/logging/Logger.h"

namespace mirro {

class TIBDatabase;
class TIBTransaction;
class TIBSQL;
class TIBDataSet;
class TIBDataSet2;
class TIBStoredProc;
class TMirrovan;

// Progress of a run: elapsed milliseconds and the number of handled rows.
using TOnUpdateStatusEvent = std::function<void(TMirrovan& sender, uint32_t aTicks, uint32_t aCnt)>;

class TMirrovanCore {
public:
    virtual ~TMirrovanCore();
    TMirrovanCore(const TMirrovanCore&) = delete;
    TMirrovanCore& operator=(const TMirrovanCore&) = delete;

    // ================================================================ core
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
    bool NowAsUTC = false;         // stamps in UTC instead of local time
    bool LogErrSQLCmds = false;    // log the text of a failing statement
    bool LogErrSQLParams = false;  // log the parameter values of a failing statement
    bool LogVerbose = false;       // verbose messages on DBLog
    bool TraceSQL = false;         // connect databases with all client trace flags
    // Changes applied to a target in one transaction (and retired at the
    // source in one transaction) by the online run and the offline apply;
    // 1 or less: each change is committed on its own.
    int32_t BatchSize = kDefaultBatchSize;
    static constexpr int32_t kDefaultBatchSize = 500;
    TOnUpdateStatusEvent OnUpdateStatus;

    // ---- fields
    TIBTransaction& ConfigTransaction() { return *configTransaction_; }
    TValueList Cache;       // sorted; relation definitions and per-run markers
    TStringList Variables;  // built-in and context variables, unsorted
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

    // The whole component: every replicator is a TMirrovan.
    TMirrovan& Self();
    const TMirrovan& Self() const;

protected:
    // Creates the owned lists (Cache sorted), the built-in variables "_VER_",
    // "_DIR_" and the context variable "DUMMY", and ConfigTransaction with
    // "write", "read_committed", "rec_version", "wait" and commit-retaining
    // as its default action.
    TMirrovanCore();

private:
    void LogSQLError(const std::exception& e, const std::string& sql);

    std::unique_ptr<TIBTransaction> configTransaction_;
    std::vector<std::unique_ptr<TLogger>> ownedLoggers_;
    bool utf8Strings_ = true;
};

}  // namespace mirro
