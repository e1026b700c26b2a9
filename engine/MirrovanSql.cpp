// SQL execution of the replicator: the transaction rule, error logging and
// lost-connection handling shared by every statement of the engine.
#include <exception>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBStoredProc.h"
#include "db/IBTransaction.h"
#include "engine/IBDataSet2.h"
#include "engine/Mirrovan.h"
#include "engine/ServerGuards.h"
#include "engine/SqlText.h"

namespace mirro {

namespace {

// Runs body on a transaction chosen by the rule of ExecSQL and QueryValue.
template <typename Body>
void WithStatementTransaction(TMirrovanCore& self, TIBDatabase& database, TIBTransaction* given, TIBSQL& statement,
                              Body&& body) {
    TIBTransaction* transaction = given;
    // Without a given transaction, the configuration database runs on ConfigTransaction and
    // another database on its DefaultTransaction. The test compares addresses, so a second object
    // attached to the same database counts as another database.
    if (transaction == nullptr)
        transaction = &database == self.ConfigDatabase() ? &self.ConfigTransaction() : &database.DefaultTransaction();
    statement.SetTransaction(transaction);
    // A transaction that is already active, whether given or default, is neither committed nor
    // rolled back here. That lets a caller group several statements and decide their outcome
    // itself, as SaveEnvironment does.
    const bool started = !transaction->InTransaction();
    if (started) self.StartTransaction(*transaction);
    try {
        body();
    } catch (...) {
        if (started) {
            try {
                self.Rollback(*transaction, false, true);
            } catch (...) {
                // the statement's error is the one the caller needs
            }
        }
        // By now the inner handler has ended, so this rethrows the error of body and not one
        // raised by the rollback.
        throw;
    }
    // Runs after body has filled its results, so a commit error reaches the caller although the
    // statement itself succeeded.
    if (started) self.Commit(*transaction, false);
}

}  // namespace

int32_t TMirrovanCore::ExecSQL(TIBDatabase& database, const std::string& sql, TIBTransaction* transaction) {
    TIBSQL statement(&database);
    // With parameter checking off, a colon in the text is not parsed as the start of a parameter
    // name, and the SQL goes to the server as written.
    statement.SetParamCheck(false);
    int32_t rows = 0;
    WithStatementTransaction(*this, database, transaction, statement, [&] {
        statement.SetSQL(sql);
        SQLExecQuery(statement);
        // Captured inside the body, before the commit that may follow.
        rows = statement.RowsAffected();
    });
    return rows;
}

void TMirrovanCore::QueryValue(TIBDatabase& database, const std::string& sql, TVariant& result,
                               TIBTransaction* transaction) {
    // Cleared before anything can fail. The fetched value is built in a local and moved here after
    // the transaction step, so an error in the query or in the commit leaves the caller with Null
    // and not with a partial value.
    result = TVariant::Null();
    TIBSQL statement(&database);
    TVariant value;
    WithStatementTransaction(*this, database, transaction, statement, [&] {
        statement.SetSQL(sql);
        SQLExecQuery(statement);
        // Leaves the lambda only: with no row, value stays as constructed and the commit still
        // runs.
        if (statement.Eof()) return;
        const size_t n = statement.FieldCount();
        // Just the first row is read. One column gives a plain value, another count gives an array
        // in column order: "SELECT A,B" yields an array of two items. Callers must know the shape
        // of their own query.
        if (n == 1) {
            value = SQLVarToVariant(statement.Fields(0));
        } else {
            std::vector<TVariant> items;
            items.reserve(n);
            for (size_t i = 0; i < n; ++i) items.push_back(SQLVarToVariant(statement.Fields(i)));
            value = TVariant::FromArray(std::move(items));
        }
    });
    result = std::move(value);
}

TVariant TMirrovanCore::QueryValue(TIBDatabase& database, const std::string& sql, TIBTransaction* transaction) {
    TVariant result;
    QueryValue(database, sql, result, transaction);
    return result;
}

void TMirrovanCore::LogSQLError(const std::exception& e, const std::string& sql) {
    if (LogErrSQLCmds) LogDB(3, Format("SQL exec error \"{}\" in \"{}\"", e.what(), TrimLineEnds(sql)));
}

void TMirrovanCore::SQLExecQuery(TIBSQL& statement) {
    try {
        statement.ExecQuery();
    } catch (const std::exception& e) {
        // The answer is not used here, because the error goes on to the caller either way. The
        // check comes first, before the logging that reads the statement.
        IsConnectionLost(e, statement.Database());
        LogSQLError(e, statement.SQL());
        // A statement that failed while being prepared is not asked for its parameters.
        if (LogErrSQLParams && statement.Prepared()) LogSQLParams(statement);
        throw;
    }
}

bool TMirrovanCore::SQLNext(TIBSQL& statement) {
    try {
        // False means that Next reported no further row. A failed fetch raises instead, so a loop
        // cannot mistake it for the end of the data.
        return statement.Next();
    } catch (const std::exception& e) {
        IsConnectionLost(e, statement.Database());
        throw;
    }
}

void TMirrovanCore::SQLClose(TIBSQL& statement, bool ignoreLost) {
    try {
        statement.Close();
    } catch (const std::exception& e) {
        // IsConnectionLost stands first so that it runs even when ignoreLost is false. An error is
        // swallowed only if both hold; one raised on a live connection still reaches the caller.
        if (IsConnectionLost(e, statement.Database()) && ignoreLost) return;
        throw;
    }
}

void TMirrovanCore::DataSetOpen(TIBDataSet2& dataSet) {
    try {
        dataSet.Open();
    } catch (const std::exception& e) {
        IsConnectionLost(e, dataSet.Database());
        LogSQLError(e, dataSet.SelectSQL());
        // Parameters belong to the data set's select statement, so that statement is the one
        // tested and logged.
        if (LogErrSQLParams && dataSet.SelectStatement().Prepared()) LogSQLParams(dataSet.SelectStatement());
        throw;
    }
}

void TMirrovanCore::DataSetNext(TIBDataSet& dataSet) {
    try {
        dataSet.Next();
    } catch (const std::exception& e) {
        IsConnectionLost(e, dataSet.Database());
        throw;
    }
}

void TMirrovanCore::DataSetClose(TIBDataSet& dataSet, bool ignoreLost) {
    try {
        dataSet.Close();
    } catch (const std::exception& e) {
        // Same rule as SQLClose: ignoreLost covers a lost connection and no other error.
        if (IsConnectionLost(e, dataSet.Database()) && ignoreLost) return;
        throw;
    }
}

void TMirrovanCore::ExecProc(TIBStoredProc& storedProc) {
    try {
        storedProc.ExecProc();
    } catch (const std::exception& e) {
        IsConnectionLost(e, storedProc.Database());
        LogSQLError(e, storedProc.StatementText());
        // Procedures have their own logger because their parameters also carry a direction.
        if (LogErrSQLParams && storedProc.Prepared()) LogProcParams(storedProc);
        throw;
    }
}

void TMirrovanCore::StartTransaction(TIBTransaction& transaction) {
    try {
        transaction.StartTransaction();
    } catch (const std::exception& e) {
        // A transaction can span several databases; the lost-connection check is made against its
        // default one.
        IsConnectionLost(e, transaction.DefaultDatabase());
        throw;
    }
}

void TMirrovanCore::Commit(TIBTransaction& transaction, bool retaining) {
    try {
        // CommitRetaining leaves the transaction active, so a caller that tests InTransaction
        // afterwards still finds it open. Code that started a transaction itself passes false to
        // end it.
        if (retaining)
            transaction.CommitRetaining();
        else
            transaction.Commit();
    } catch (const std::exception& e) {
        IsConnectionLost(e, transaction.DefaultDatabase());
        throw;
    }
}

void TMirrovanCore::Rollback(TIBTransaction& transaction, bool retaining, bool ignoreLost) {
    try {
        if (retaining)
            transaction.RollbackRetaining();
        else
            transaction.Rollback();
    } catch (const std::exception& e) {
        // With ignoreLost, a rollback on a lost connection counts as done, since the server
        // discards uncommitted work of a broken connection by itself.
        if (IsConnectionLost(e, transaction.DefaultDatabase()) && ignoreLost) return;
        throw;
    }
}

void TMirrovanCore::VerboseLog(const std::string& text) {
    if (LogVerbose) LogDB(0, text);
}

namespace {

// A parameter's value for the log; a value that cannot be read is shown as
// its error instead of hiding the statement's own error.
TVariant LoggedValue(const TIBXSQLVAR& param) {
    try {
        return param.AsVariant();
    } catch (const std::exception& e) {
        return TVariant::FromString(std::string("<") + e.what() + ">");
    }
}

}  // namespace

void TMirrovanCore::LogSQLParams(const TIBSQL& statement) {
    std::string line;
    for (size_t i = 0; i < statement.ParamCount(); ++i) {
        const TIBXSQLVAR& p = statement.Params(i);
        if (!line.empty()) line += ",";
        line += LogParamItem(p.Name(), LoggedValue(p));
    }
    // All parameters go into one log entry, and a statement without parameters writes none.
    if (!line.empty()) LogDB(3, line);
}

void TMirrovanCore::LogProcParams(TIBStoredProc& storedProc) {
    std::string line;
    const std::vector<TProcParamInfo>& info = storedProc.ParamInfo();
    for (size_t i = 0; i < storedProc.ParamCount(); ++i) {
        if (!line.empty()) line += ",";
        // The two lists are read by the same index, so info[i] must describe Params(i) and
        // ParamInfo needs at least ParamCount entries.
        line += LogParamItem(info[i].Name, LoggedValue(storedProc.Params(i)), ParamDirectionLetter(info[i].ParamType));
    }
    if (!line.empty()) LogDB(3, line);
}

}  // namespace mirro
