#pragma once
// TEnvironmentRows: the user environment values of a database (the rows of
// its prefix + "ENVIRONMENT" table whose names do not start with "_") as the
// environment dialog edits them, as name=value lines.
//
// Load gives the lines in name order (a null value as an empty one). Save
// takes the edited lines and changes only the rows that differ: a line whose
// name is a row's name, or upper-cases to the row's name as the server does,
// sets that row's value when it differs (an empty value leaves a null as it
// is); a new name is inserted upper-cased as the server does (UPPER() of the
// column's character set); rows that no line names are deleted. Lines
// without "=" or without a name, and system names, are skipped; when lines
// name one row twice, the last value counts. Everything runs in one
// transaction of the database's default transaction (started and committed
// here unless it was running already); on an error nothing changes.
#include <optional>
#include <string>
#include <vector>

namespace mirro {
class TIBDatabase;
}

namespace mirro::man {

class TEnvironmentRows {
public:
    TEnvironmentRows(TIBDatabase& database, const std::string& prefix);

    std::vector<std::string> Load();
    // True when a row was inserted, updated or deleted.
    bool Save(const std::vector<std::string>& lines);

private:
    struct TRow {
        std::string name;
        std::optional<std::string> value;
        std::string upper;  // UPPER(NAME) as the server gives it
    };
    std::vector<TRow> ReadRows();
    TIBDatabase& database_;
    std::string table_;
    std::string nameColumn_;
};

}  // namespace mirro::man
