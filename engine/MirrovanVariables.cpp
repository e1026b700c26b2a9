// Variables of the replicator: the lookup of a variable through its sources,
// expansion of "$(name)" references, ENVIRONMENT tables, password scrambling
// and identifier writing.
#include <cstdlib>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/ConfigVersion.h"
#include "engine/EngineText.h"
#include "engine/Identifiers.h"
#include "engine/Mirrovan.h"
#include "engine/Scramble.h"
#include "engine/VariableText.h"

namespace mirro {

namespace {

std::string EnvironmentTable(const TIBDatabase& database, const std::string& objPrefix) {
    // The prefix is joined before quoting, so that prefix and table name form one identifier.
    return QuoteName(database.SQLDialect(), objPrefix + kCfgEnvironment);
}

// Names are matched and stored upper-cased by the server, in the character
// set of the connection and the column, so that a name with letters beyond
// ASCII finds the row whatever its case (the manager stores names the same
// way).
std::string SameNameCondition(const std::string& name) {
    // The name stands inside a quoted literal, so it passes through EscapeSQLQuotes first; a bare
    // quote in it would end the literal early.
    return Format("UPPER(NAME)=UPPER('{}')", EscapeSQLQuotes(name));
}

}  // namespace

std::optional<std::string> TMirrovanDatabases::FindEnvironmentValue(TIBDatabase* database, const std::string& objPrefix,
                                                                    const std::string& name) {
    // A null or unconnected database counts as "not found" and not as an error, so GetVariable can
    // pass whatever database it has and move on to the next source.
    if (database == nullptr || !database->Connected()) return std::nullopt;
    // Selecting from a table that does not exist would raise, so a database without the table is
    // skipped here.
    if (!RelationExists(*database, objPrefix + kCfgEnvironment)) return std::nullopt;
    TVariant value = QueryValue(*database, Format("SELECT VAL FROM {} WHERE {}", EnvironmentTable(*database, objPrefix),
                                                  SameNameCondition(name)));
    if (value.IsNull()) return std::nullopt;
    return value.AsString();
}

std::string TMirrovanDatabases::GetVariable(const std::string& name, const std::string& defaultValue,
                                            const std::string& objPrefix, TIBDatabase* database) {
    // The first source that has the name wins: Variables, Environment, the table of the given
    // database, that of the configuration database, then the process environment. IndexOfName
    // tests presence, so an entry with an empty value still ends the search.
    if (Variables.IndexOfName(name) >= 0) return Variables.Values(name);
    if (Environment.IndexOfName(name) >= 0) return Environment.Values(name);
    if (auto value = FindEnvironmentValue(database, objPrefix, name)) return *value;
    if (auto value = FindEnvironmentValue(ConfigDatabase(), ConfigDatabasePrefix, name)) return *value;
    std::string env;
    // The prefixed name goes first: for HOST, MIRRO_HOST is tried before HOST. A variable set to
    // an empty string is passed over, because GetEnvVar reports it as missing.
    if (GetEnvVar("MIRRO_" + name, env)) return env;
    if (GetEnvVar(name, env)) return env;
    return defaultValue;
}

std::string TMirrovanDatabases::ExpandVariables(const std::string& text, TIBDatabase* database,
                                                const std::string& objPrefix) {
    return ExpandSecret(text, database, objPrefix, "");
}

std::string TMirrovanDatabases::ExpandSecret(const std::string& text, TIBDatabase* database,
                                             const std::string& objPrefix, const std::string& place) {
    // The lookup answers with an empty string for a name that no source has; no error is raised by
    // GetVariable itself.
    return ExpandVariableReferences(
        text, [&](const std::string& name) { return GetVariable(name, "", objPrefix, database); }, place);
}

std::string TMirrovanDatabases::ExpandParams(const std::string& params, TIBDatabase* database,
                                             const std::string& objPrefix, const std::string& place) {
    TStringList lines;
    // References are expanded over the whole text before it is split, so one variable may supply
    // several lines, and a scrambled value that comes from a variable is recognised below.
    lines.SetText(ExpandSecret(params, database, objPrefix, place));
    std::string result;
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        // The first "=" splits the line, so later ones belong to the value: in "key=a=b", eq is 3
        // and the value is "a=b".
        if (eq != std::string::npos && IsScrambled(line.substr(eq + 1))) {
            // References inside a scrambled value were hidden from the first pass, so the
            // unscrambled text is expanded once more.
            result += line.substr(0, eq + 1) +
                      ExpandSecret(ScramblePassword(line.substr(eq + 1), false), database, objPrefix, place);
        } else {
            result += line;
        }
        // Each line gets a line end, the last one included.
        result += "\n";
    }
    return result;
}

bool TMirrovanDatabases::GetEnvVar(const std::string& name, std::string& value) {
    const char* env = std::getenv(name.c_str());
    // An unset variable and an empty one give the same outcome: value becomes empty and the result
    // is false. The text is copied at once, since getenv returns a pointer that the caller does
    // not own.
    value = env != nullptr ? env : "";
    return !value.empty();
}

std::string TMirrovanDatabases::GetEnvironmentValue(TIBDatabase* database, const std::string& objPrefix,
                                                    const std::string& defaultValue, const std::string& name) {
    // Asks this one table only, without the other sources of GetVariable.
    return FindEnvironmentValue(database, objPrefix, name).value_or(defaultValue);
}

void TMirrovanDatabases::SetEnvironmentValueIn(TIBDatabase& database, const std::string& objPrefix,
                                               const std::string& value, const std::string& name,
                                               TIBTransaction* transaction) {
    const std::string table = EnvironmentTable(database, objPrefix);
    const std::string sameName = SameNameCondition(name);
    const std::string literal = EscapeSQLQuotes(value);
    // The count decides between update and insert. With a null transaction, each statement picks
    // its own by the rule of WithStatementTransaction; SaveEnvironment passes one so that both
    // steps belong to it.
    TVariant count = QueryValue(database, Format("SELECT COUNT(*) FROM {} WHERE {}", table, sameName), transaction);
    if (!count.IsNull() && count.AsInt64() != 0)
        ExecSQL(database, Format("UPDATE {} SET VAL='{}' WHERE {}", table, literal, sameName), transaction);
    else
        ExecSQL(database,
                Format("INSERT INTO {0} (NAME,VAL) VALUES (UPPER(CAST('{1}' AS TYPE OF COLUMN {0}.NAME)),'{2}')", table,
                       EscapeSQLQuotes(name), literal),
                transaction);
}

void TMirrovanDatabases::SetEnvironmentValue(TIBDatabase& database, const std::string& objPrefix,
                                             const std::string& value, const std::string& name) {
    SetEnvironmentValueIn(database, objPrefix, value, name, nullptr);
}

void TMirrovanDatabases::SaveEnvironment(TIBDatabase& database, const std::string& objPrefix,
                                         const TStringList& lines) {
    // One transaction for the delete and the inserts: a failure loses nothing.
    TIBTransaction& transaction = database.DefaultTransaction();
    const bool started = !transaction.InTransaction();
    // Must be active before the first ExecSQL below; otherwise each statement would start and
    // commit a transaction of its own.
    if (started) StartTransaction(transaction);
    try {
        // Names that begin with an underscore are the system entries, and they survive the delete.
        ExecSQL(database, Format("DELETE FROM {} WHERE NAME NOT STARTING '_'", EnvironmentTable(database, objPrefix)),
                &transaction);
        for (int i = 0; i < lines.Count(); ++i) {
            std::string name = Trim(lines.Names(i));
            // Lines cannot change system entries either. The name is trimmed beforehand, so " _X"
            // is skipped just like "_X".
            if (name.empty() || name.front() == '_') continue;
            // Goes through update-or-insert because lines may repeat a name: "A=1" followed by
            // "a=2" inserts one row and then updates it to 2.
            SetEnvironmentValueIn(database, objPrefix, lines.ValueFromIndex(i), name, &transaction);
        }
    } catch (...) {
        // If the caller had the transaction open, the delete and inserts made so far stay in it,
        // and the caller decides whether to roll back.
        if (started) {
            try {
                Rollback(transaction, false, true);
            } catch (...) {
                // the first error is the one to report
            }
        }
        throw;
    }
    if (started) Commit(transaction, false);
}

void TMirrovanDatabases::LoadEnvironment(TIBDatabase& database, const std::string& objPrefix, bool includeSystem,
                                         TStringList& lines) {
    TIBTransaction& transaction = database.DefaultTransaction();
    const bool started = !transaction.InTransaction();
    if (started) StartTransaction(transaction);
    try {
        // Declared inside the try block so that the statement is destroyed before the transaction
        // ends, on success and on error.
        TIBSQL statement(&database, &transaction);
        statement.SetSQL(Format("SELECT NAME,VAL FROM {} {} ORDER BY NAME", EnvironmentTable(database, objPrefix),
                                includeSystem ? "" : "WHERE NAME NOT STARTING '_'"));
        SQLExecQuery(statement);
        while (!statement.Eof()) {
            // The first row is already current after the execute, so it is read before SQLNext.
            // The method does not clear lines beforehand; rows are added to what the caller
            // passed.
            lines.SetValue(statement.Fields(0).AsString(), statement.Fields(1).AsString());
            SQLNext(statement);
        }
        // All rows have been read, so a connection lost while closing is not reported from here.
        SQLClose(statement, true);
    } catch (...) {
        if (started) {
            try {
                // This method only reads, so a commit ends the transaction it started without
                // writing anything.
                Commit(transaction, false);
            } catch (...) {
                // the first error is the one to report
            }
        }
        throw;
    }
    if (started) Commit(transaction, false);
}

std::string TMirrovanDatabases::ScramblePassword(const std::string& text, bool scramble) {
    // The leading "::mirro::" is required: inside the member, the bare name would find the member
    // itself and recurse without end. The wrappers below need it for the same reason.
    return ::mirro::ScramblePassword(text, scramble);
}

bool TMirrovanDatabases::IsScrambled(const std::string& text) { return ::mirro::IsScrambled(text); }

std::string TMirrovanDatabases::QuoteName(int dialect, const std::string& name) {
    return ::mirro::QuoteName(dialect, name);
}

std::string TMirrovanDatabases::NormalizeName(int dialect, const std::string& name) {
    return ::mirro::NormalizeName(dialect, name);
}

}  // namespace mirro
