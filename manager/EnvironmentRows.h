#pragma once
// TEnvironmentRows: the user environment values of a database (the rows of
// its prefix + "ENVIRONMENT" table whose names do not start with "_") as the
// environment dialog edits them, as name=value lines.
//
// Load gives the lines in name order (a null value as an empty one). Save
// takes the edited lines and changes only the rows that differ: a line whose
// name is a row's name, or upper-cases to the row's upper-cased name, sets
// that row's value when it differs (an empty value leaves a null as it is);
// a new name is inserted upper-cased (TNameCase: as the database compares
// it); rows that no line names are deleted. Lines without "=" or without a
// name, and system names, are skipped; when lines name one row twice, the
// last value counts. A name or value that the table's character set cannot
// hold fails with "Line <n>: ..." naming the line (counted from 1 among the
// lines given), before anything is written for a name.
//
// Without a pending transaction everything runs in one transaction of the
// database's default transaction (started and committed here unless it was
// running already). With one (the main window's shared transaction), the
// rows are read and written in it and nothing is committed: the user commits
// or rolls back with the window's other changes. Either way a failed save
// changes nothing (a savepoint undoes the rows it wrote in a pending
// transaction).
#include <optional>
#include <string>
#include <vector>

namespace mirro {
class TIBDatabase;
class TIBTransaction;
}  // namespace mirro

namespace mirro::man {

class TEnvironmentRows {
public:
    TEnvironmentRows(TIBDatabase& database, const std::string& prefix, TIBTransaction* pending = nullptr);

    std::vector<std::string> Load();
    // True when a row was inserted, updated or deleted.
    bool Save(const std::vector<std::string>& lines);

private:
    struct TRow {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<TRow> ReadRows(TIBTransaction& transaction);
    TIBDatabase& database_;
    TIBTransaction* pending_;
    std::string tableName_;  // prefix + "ENVIRONMENT", unquoted
    std::string table_;      // quoted
};

}  // namespace mirro::man
