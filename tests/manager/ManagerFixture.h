#pragma once
// Shared by the manager tests: pumping the event loop until a condition holds
// (failing loudly after a generous limit), statements beside the window, and
// a main window on a fresh configuration database.
#include <QMessageBox>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDatabase.h"

namespace mirro {
class TIBDatabase;
}

namespace mirro::man {
class TSchemaEditor;
}

namespace mirro::test {

// Runs the event loop until done() holds; false after 20 s.
bool PumpUntil(const std::function<bool()>& done);

// Runs statements in their own connection and transaction, committed.
void ExecScript(const std::string& databaseName, const std::vector<std::string>& statements);
// First column of the first row as text ("<none>" without a row, "<null>").
std::string QueryText(const std::string& databaseName, const std::string& sql);
// Every column of the first row by its name, as text ("<null>" for null);
// empty without a row.
std::map<std::string, std::string> QueryRow(const std::string& databaseName, const std::string& sql);
// Every row, its columns as text joined by "|" ("<null>" for null).
std::vector<std::string> QueryRows(const std::string& databaseName, const std::string& sql);

// A configuration database (prefix as given; its default character set and
// the window's connection character set charset, "" for the default NONE,
// unless connectionCharset names another for the connection; the tables
// created by the window) with the INI file pointing at it and a main window
// on top; the window's prompts are answered from Answers (front first;
// Cancel when none is left) and its errors collected.
class ManagerSetup {
public:
    explicit ManagerSetup(const std::string& prefix = "", bool create = true, const std::string& charset = "",
                          const std::string& connectionCharset = "");
    ~ManagerSetup();
    ManagerSetup(const ManagerSetup&) = delete;
    ManagerSetup& operator=(const ManagerSetup&) = delete;

    std::string Name() const { return database.Name(); }
    void Exec(const std::vector<std::string>& statements) { ExecScript(database.Name(), statements); }
    std::string Query(const std::string& sql) { return QueryText(database.Name(), sql); }
    std::map<std::string, std::string> Row(const std::string& sql) { return QueryRow(database.Name(), sql); }
    // Every row of every configuration table, with its record version (a
    // row written again, even with the same values, gets a new one).
    std::vector<std::string> ConfigRows();
    // A configuration table's name as the statements above write it.
    std::string Table(const std::string& word) const { return "\"" + prefix + word + "\""; }
    // Adds two databases, a replication schema with source 1 and a group 1
    // with target 2, relations 1 and 2 with fields.
    void AddSampleRows();
    // Shows the window on the Schema editor page.
    void ShowEditorPage();
    // Focuses a grid as a click does, so that the window's enabling follows it.
    void FocusGrid(const std::string& grid);

    TempDatabase database;
    std::string prefix;
    std::string logFile;
    std::unique_ptr<man::TSchemaEditor> editor;
    std::vector<QMessageBox::StandardButton> Answers;
    std::vector<std::string> Asked;
    std::vector<std::string> Errors;
};

}  // namespace mirro::test
