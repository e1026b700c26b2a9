#include "manager/EnvironmentRows.h"

#include <map>
#include <utility>

#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "manager/ServerUpper.h"

namespace mirro::man {

namespace {

// Runs a statement with text parameters in the transaction.
void Run(TIBDatabase& database, TIBTransaction& transaction, const std::string& sql,
         const std::vector<std::string>& params) {
    TIBSQL q(&database, &transaction);
    q.SetSQL(sql);
    q.Prepare();
    for (size_t i = 0; i < params.size(); ++i) q.Params(i).SetAsString(params[i]);
    q.ExecQuery();
}

// The default transaction, started for the work and ended with it unless it
// was running already.
class TOwnTransaction {
public:
    explicit TOwnTransaction(TIBDatabase& database)
        : transaction_(database.DefaultTransaction()), started_(!transaction_.InTransaction()) {
        if (started_) transaction_.StartTransaction();
    }
    ~TOwnTransaction() {
        if (started_ && transaction_.InTransaction()) {
            try {
                transaction_.Rollback();
            } catch (...) {
                // the error that ended the work is the one reported
            }
        }
    }
    TOwnTransaction(const TOwnTransaction&) = delete;
    TOwnTransaction& operator=(const TOwnTransaction&) = delete;
    TIBTransaction& Get() { return transaction_; }
    void Commit() {
        if (started_) transaction_.Commit();
    }

private:
    TIBTransaction& transaction_;
    bool started_;
};

}  // namespace

TEnvironmentRows::TEnvironmentRows(TIBDatabase& database, const std::string& prefix)
    : database_(database),
      table_(TMirrovan::QuoteName(database.SQLDialect(), prefix + "ENVIRONMENT")),
      nameColumn_(TMirrovan::QuoteName(database.SQLDialect(), "NAME")) {}

std::vector<TEnvironmentRows::TRow> TEnvironmentRows::ReadRows() {
    TIBSQL q(&database_, &database_.DefaultTransaction());
    q.SetSQL("SELECT NAME, VAL, UPPER(NAME) FROM " + table_ + " WHERE NAME NOT STARTING '_' ORDER BY NAME");
    q.ExecQuery();
    std::vector<TRow> rows;
    while (!q.Eof()) {
        TRow row{q.Fields(0).AsString(), std::nullopt, q.Fields(2).AsString()};
        if (!q.Fields(1).IsNull()) row.value = q.Fields(1).AsString();
        rows.push_back(std::move(row));
        q.Next();
    }
    q.Close();
    return rows;
}

std::vector<std::string> TEnvironmentRows::Load() {
    TOwnTransaction transaction(database_);
    std::vector<std::string> lines;
    for (const TRow& row : ReadRows()) lines.push_back(row.name + "=" + row.value.value_or(""));
    transaction.Commit();
    return lines;
}

bool TEnvironmentRows::Save(const std::vector<std::string>& lines) {
    TOwnTransaction transaction(database_);
    TIBTransaction& tr = transaction.Get();
    const std::vector<TRow> rows = ReadRows();
    std::map<size_t, std::string> rowValues;                   // by row index
    std::vector<std::pair<std::string, std::string>> inserts;  // upper-cased name, value
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = line.substr(eq + 1);
        if (name.empty() || name.front() == '_') continue;
        size_t found = rows.size();
        for (size_t i = 0; i < rows.size() && found == rows.size(); ++i)
            if (rows[i].name == name) found = i;
        const std::string upper =
            found < rows.size() ? rows[found].upper : ServerUpperCase(database_, &tr, table_, nameColumn_, name);
        for (size_t i = 0; i < rows.size() && found == rows.size(); ++i)
            if (rows[i].upper == upper) found = i;
        if (found < rows.size()) {
            rowValues[found] = value;
            continue;
        }
        bool pending = false;
        for (auto& insert : inserts)
            if (insert.first == upper) {
                insert.second = value;
                pending = true;
            }
        if (!pending) inserts.emplace_back(upper, value);
    }
    bool changed = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto wanted = rowValues.find(i);
        if (wanted == rowValues.end()) {
            Run(database_, tr, "DELETE FROM " + table_ + " WHERE NAME=?", {rows[i].name});
            changed = true;
        } else if (wanted->second != rows[i].value.value_or("")) {
            Run(database_, tr, "UPDATE " + table_ + " SET VAL=? WHERE NAME=?", {wanted->second, rows[i].name});
            changed = true;
        }
    }
    for (const auto& [name, value] : inserts) {
        Run(database_, tr, "INSERT INTO " + table_ + " (NAME, VAL) VALUES (?, ?)", {name, value});
        changed = true;
    }
    transaction.Commit();
    return changed;
}

}  // namespace mirro::man
