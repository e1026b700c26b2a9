/*
 * Runs the manager's window on a temporary configuration database and reads back what it stored.
 * The setup object writes the connection into the shared ini settings, builds the window, and
 * replaces its question and error boxes with hooks that work on plain lists, so no modal box stops
 * a test. The query helpers each open a connection and transaction of their own; they therefore
 * see the window's changes only once it has committed. Tests queue answers, trigger window
 * actions, then compare the recorded texts and the committed rows.
 */
#include "tests/manager/ManagerFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <unistd.h>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "host/ConfigIni.h"
#include "manager/DataGrid.h"
#include "manager/SchemaEditor.h"
#include "tests/support/Credentials.h"

namespace mirro::test {

// Tests the condition before the clock, so one that already holds returns true without handling
// any event. The 20-second limit is checked only between rounds: a handler that blocks can overrun
// it.
bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

namespace {

void SetLogin(TIBDatabase& db) {
    const mirro::test::Login login = Credentials();
    db.Params().SetValue("user_name", login.user);
    db.Params().SetValue("password", login.password);
}

}  // namespace

// Runs all statements in one transaction; the commit is reached only if none of them throws.
void ExecScript(const std::string& databaseName, const std::vector<std::string>& statements) {
    TIBDatabase db(databaseName);
    SetLogin(db);
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    for (const std::string& sql : statements) {
        TIBSQL q(&db, &tr);
        // Statements carry their values in the text, so none of it is to be taken for a parameter.
        q.SetParamCheck(false);
        q.SetSQL(sql);
        q.ExecQuery();
    }
    tr.Commit();
}

std::string QueryText(const std::string& databaseName, const std::string& sql) {
    TIBDatabase db(databaseName);
    SetLogin(db);
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::string result = q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
    q.Close();
    tr.Commit();
    return result;
}

// Maps the first row by column alias; no row gives an empty map. Columns sharing an alias
// overwrite each other, the last one winning, so such queries need distinct aliases.
std::map<std::string, std::string> QueryRow(const std::string& databaseName, const std::string& sql) {
    TIBDatabase db(databaseName);
    SetLogin(db);
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::map<std::string, std::string> row;
    for (size_t i = 0; !q.Eof() && i < q.FieldCount(); ++i)
        row[q.Fields(i).AliasName()] = q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString();
    q.Close();
    tr.Commit();
    return row;
}

namespace {

// Joins the columns of each row with "|": NAME 'KEPT' and VAL '1' become "KEPT|1". A "|" inside a
// value is not escaped.
std::vector<std::string> RowsOf(TIBDatabase& db, TIBTransaction& tr, const std::string& sql) {
    TIBSQL q(&db, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
        std::string row;
        for (size_t i = 0; i < q.FieldCount(); ++i)
            row += (i == 0 ? "" : "|") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
        rows.push_back(std::move(row));
    }
    q.Close();
    return rows;
}

}  // namespace

std::vector<std::string> QueryRows(const std::string& databaseName, const std::string& sql) {
    TIBDatabase db(databaseName);
    SetLogin(db);
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    std::vector<std::string> rows = RowsOf(db, tr, sql);
    tr.Commit();
    return rows;
}

// Snapshots the committed configuration for a before-and-after comparison. RDB$RECORD_VERSION
// changes with the transaction that wrote the row, so even an update that stores identical values
// shows as a difference.
std::vector<std::string> ManagerSetup::ConfigRows() {
    TIBDatabase db(Name());
    SetLogin(db);
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    std::vector<std::string> rows;
    for (const char* table : {"DATABASES", "SCHEMATA", "SCHEMADB", "RELATIONS", "FIELDS", "ENVIRONMENT"}) {
        // The table name goes in as a row of its own, so equal rows in different tables cannot be
        // confused.
        rows.push_back(table);
        // Positions in ORDER BY must exist in the select list, so the narrow ENVIRONMENT table is
        // sorted by its first column alone.
        const std::string order = std::string(table) == "ENVIRONMENT" ? "1" : "1, 2, 3, 4";
        for (std::string& row :
             RowsOf(db, tr, "SELECT T.*, T.RDB$RECORD_VERSION FROM " + Table(table) + " T ORDER BY " + order))
            rows.push_back(std::move(row));
    }
    tr.Commit();
    return rows;
}

ManagerSetup::ManagerSetup(const std::string& prefixIn, bool create, const std::string& charset,
                           const std::string& connectionCharset)
    : database(3, charset), prefix(prefixIn) {
    logFile = std::string("/tmp/") + UniqueTestFileName("manlog", ".log");
    const mirro::test::Login login = Credentials();
    TMemIniFile& ini = ConfigIni();
    // Settings left by an earlier setup must not reach this window, so the ini is emptied and
    // filled before the window is built.
    for (const std::string& section : ini.ReadSections()) ini.EraseSection(section);
    ini.WriteString(ConfigDatabaseSection(), "DatabaseName", database.Name());
    ini.WriteString(ConfigDatabaseSection(), "User", login.user);
    ini.WriteString(ConfigDatabaseSection(), "Password", login.password);
    ini.WriteString(ConfigDatabaseSection(), "ObjPrefix", prefix);
    // The connection follows the database's character set unless given its own: "WIN1251" with
    // "UTF8" connects as UTF8, "UTF8" alone as UTF8. With both empty, no CharSet is written.
    const std::string connection = connectionCharset.empty() ? charset : connectionCharset;
    if (!connection.empty()) ini.WriteString(ConfigDatabaseSection(), "CharSet", connection);
    ini.WriteString(SectionPrefix, "DBLog.FileName", logFile);
    editor = std::make_unique<man::TSchemaEditor>();
    // Answers are used up in order, and a question beyond the last one gets Cancel. The hooks
    // capture this object, so it must stay in place while the window lives.
    editor->Ask = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
        Asked.push_back(text.toStdString());
        if (Answers.empty()) return QMessageBox::Cancel;
        const QMessageBox::StandardButton answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    };
    editor->ShowError = [this](const QString& text) { Errors.push_back(text.toStdString()); };
    // Runs after the hooks are set, so questions and errors from creating the database are
    // recorded too.
    if (create) editor->RunAction([this] { editor->Action("CreateDatabaseAction").trigger(); });
}

ManagerSetup::~ManagerSetup() {
    if (editor) {
        // Drops the mark of uncommitted changes so that closing has nothing to ask about. The
        // window goes before the lists its hooks write to.
        editor->Modified = false;
        editor.reset();
    }
    unlink(logFile.c_str());
}

// SYNCORDER runs against RELATIONID (ORDERS is 1 but second, CUSTOMERS 2 but first), so the two
// sort orders can be told apart. Both fields belong to relation 1; relation 2 has none.
void ManagerSetup::AddSampleRows() {
    Exec(
        {"INSERT INTO " + Table("DATABASES") +
             " (DBID, NAME, DBTYPE, FILENAME, CHARSET) VALUES (1, 'Alpha source', 0, 'localhost:/a.fdb', 'NONE')",
         "INSERT INTO " + Table("DATABASES") +
             " (DBID, NAME, DBTYPE, FILENAME, CHARSET) VALUES (2, 'beta target', 0, 'localhost:/b.fdb', 'NONE')",
         "INSERT INTO " + Table("DATABASES") +
             " (DBID, NAME, DBTYPE, FILENAME, CHARSET) VALUES (3, 'Abacus text', 1, '/tmp/x.sql', 'NONE')",
         "INSERT INTO " + Table("SCHEMATA") + " (SCHEMAID, NAME, SCHEMATYPE) VALUES (1, 'Main', 0)",
         "INSERT INTO " + Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (1, 0, 1, 0)",
         "INSERT INTO " + Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (1, 1, 2, 1)",
         "INSERT INTO " + Table("RELATIONS") +
             " (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, TARGETNAME, SYNCORDER) VALUES (1, 1, 1, 'ORDERS', "
             "'ORDERS', 2)",
         "INSERT INTO " + Table("RELATIONS") +
             " (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, TARGETNAME, SYNCORDER) VALUES (1, 1, 2, 'CUSTOMERS', "
             "'CUST', 1)",
         "INSERT INTO " + Table("FIELDS") +
             " (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, OPTIONS) VALUES (1, 1, 1, 1, 'ID', 1, 0)",
         "INSERT INTO " + Table("FIELDS") +
             " (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, OPTIONS) VALUES (1, 1, 1, 2, 'NOTE', 3, "
             "2)"});
}

void ManagerSetup::ShowEditorPage() {
    editor->show();
    editor->PageControl1().setCurrentIndex(1);
}

// Calls the enter handler directly as well, because Qt delivers no focus event while the window is
// inactive.
void ManagerSetup::FocusGrid(const std::string& grid) {
    editor->Grid(grid).setFocus();
    editor->Databases_DBGridEnter(&editor->Grid(grid));
}

}  // namespace mirro::test
