#include "manager/EnvironmentRows.h"

#include <map>
#include <optional>
#include <utility>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "manager/NameCase.h"
#include "manager/Savepoint.h"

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

// The transaction of one load or save: the pending one (the work under a
// savepoint, so that a save that fails undoes its own rows only), or else
// the default transaction, started for the work and ended with it unless it
// was running already.
class TWorkTransaction {
public:
    TWorkTransaction(TIBDatabase& database, TIBTransaction* pending)
        : transaction_(pending != nullptr ? *pending : database.DefaultTransaction()),
          started_(!transaction_.InTransaction()) {
        if (started_) transaction_.StartTransaction();
        if (pending != nullptr) savepoint_.emplace(database, transaction_, "MIRRO$ENVIRONMENT");
    }
    ~TWorkTransaction() {
        if (done_ || savepoint_ || !started_ || !transaction_.InTransaction()) return;
        try {
            transaction_.Rollback();
        } catch (...) {
            // the error that ended the work is the one reported
        }
    }
    TWorkTransaction(const TWorkTransaction&) = delete;
    TWorkTransaction& operator=(const TWorkTransaction&) = delete;
    TIBTransaction& Get() { return transaction_; }
    // Keeps the work: commits a transaction started here; in a pending
    // transaction the rows stay for the user to commit or roll back.
    void Commit() {
        if (savepoint_)
            savepoint_->Release();
        else if (started_)
            transaction_.Commit();
        done_ = true;
    }

private:
    TIBTransaction& transaction_;
    bool started_;
    bool done_ = false;
    std::optional<TSavepoint> savepoint_;  // in a pending transaction
};

}  // namespace

TEnvironmentRows::TEnvironmentRows(TIBDatabase& database, const std::string& prefix, TIBTransaction* pending)
    : database_(database),
      pending_(pending),
      tableName_(prefix + "ENVIRONMENT"),
      table_(TMirrovan::QuoteName(database.SQLDialect(), tableName_)) {}

std::vector<TEnvironmentRows::TRow> TEnvironmentRows::ReadRows(TIBTransaction& transaction) {
    TIBSQL q(&database_, &transaction);
    q.SetSQL("SELECT NAME, VAL FROM " + table_ + " WHERE NAME NOT STARTING '_' ORDER BY NAME");
    q.ExecQuery();
    std::vector<TRow> rows;
    while (!q.Eof()) {
        TRow row{q.Fields(0).AsString(), std::nullopt};
        if (!q.Fields(1).IsNull()) row.value = q.Fields(1).AsString();
        rows.push_back(std::move(row));
        q.Next();
    }
    q.Close();
    return rows;
}

std::vector<std::string> TEnvironmentRows::Load() {
    TWorkTransaction transaction(database_, pending_);
    std::vector<std::string> lines;
    for (const TRow& row : ReadRows(transaction.Get())) lines.push_back(row.name + "=" + row.value.value_or(""));
    transaction.Commit();
    return lines;
}

bool TEnvironmentRows::Save(const std::vector<std::string>& lines) {
    TWorkTransaction transaction(database_, pending_);
    TIBTransaction& tr = transaction.Get();
    TNameCase nameCase(database_, &tr, tableName_, "NAME");
    const std::vector<TRow> rows = ReadRows(tr);
    std::vector<std::string> rowUppers;  // a stored name always fits its column
    for (const TRow& row : rows) rowUppers.push_back(nameCase.Upper(row.name));
    struct TWanted {
        std::string name;  // as the row or the insert has it
        std::string value;
        size_t line;
    };
    std::map<size_t, TWanted> rowValues;  // by row index
    std::vector<TWanted> inserts;         // upper-cased names
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = line.substr(eq + 1);
        if (name.empty() || name.front() == '_') continue;
        size_t found = rows.size();
        for (size_t r = 0; r < rows.size() && found == rows.size(); ++r)
            if (rows[r].name == name) found = r;
        std::string upper;
        if (found == rows.size()) {
            try {
                upper = nameCase.Upper(name);
            } catch (const ENotInCharacterSet& e) {
                throw Exception(Format("Line {}: the name \"{}\" cannot be stored in character set {}", i + 1, name,
                                       e.CharacterSet()));
            }
            for (size_t r = 0; r < rows.size() && found == rows.size(); ++r)
                if (rowUppers[r] == upper) found = r;
        }
        if (found < rows.size()) {
            rowValues[found] = {rows[found].name, value, i + 1};
            continue;
        }
        bool pending = false;
        for (TWanted& insert : inserts)
            if (insert.name == upper) {
                insert.value = value;
                insert.line = i + 1;
                pending = true;
            }
        if (!pending) inserts.push_back({upper, value, i + 1});
    }
    // A value the column's character set cannot hold names its line.
    auto write = [&](const std::string& sql, const std::vector<std::string>& params, const TWanted& wanted) {
        try {
            Run(database_, tr, sql, params);
        } catch (const EIBInterBaseError& e) {
            if (!e.HasGDSCode(isc_transliteration_failed) && !e.HasGDSCode(isc_malformed_string)) throw;
            throw Exception(Format("Line {}: the value of \"{}\" cannot be stored in character set {}", wanted.line,
                                   wanted.name, nameCase.CharacterSet()));
        }
    };
    bool changed = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        auto wanted = rowValues.find(r);
        if (wanted == rowValues.end()) {
            Run(database_, tr, "DELETE FROM " + table_ + " WHERE NAME=?", {rows[r].name});
            changed = true;
        } else if (wanted->second.value != rows[r].value.value_or("")) {
            write("UPDATE " + table_ + " SET VAL=? WHERE NAME=?", {wanted->second.value, rows[r].name}, wanted->second);
            changed = true;
        }
    }
    for (const TWanted& insert : inserts) {
        write("INSERT INTO " + table_ + " (NAME, VAL) VALUES (?, ?)", {insert.name, insert.value}, insert);
        changed = true;
    }
    transaction.Commit();
    return changed;
}

}  // namespace mirro::man
