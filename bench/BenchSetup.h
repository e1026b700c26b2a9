#pragma once
// The live set-up every benchmark works on: the test suite's replication
// fixture (configuration, source, target A as the only target) with the
// relation ITEMS, a table ITEMS_LOOP of the same layout in target A for the
// plain client loop, an INI file for mirroc, and the helpers that fill the
// source as the ordinary user and run the loop.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "bench/BenchProcess.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/host/TempDir.h"

namespace mirro::bench {

inline constexpr const char* kItemsLayout = "(ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(9,2))";

enum class Operation { Insert, Update, Delete };
inline const char* OperationName(Operation op) {
    return op == Operation::Insert ? "insert" : op == Operation::Update ? "update" : "delete";
}

// count rows of table from id first on: inserted, updated or deleted one by
// one with one prepared statement in one transaction, committed at the end.
inline void PreparedLoop(TIBDatabase& db, const std::string& table, Operation op, int first, int count) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    if (op == Operation::Insert)
        q.SetSQL("INSERT INTO " + table + " (ID, NAME, AMOUNT) VALUES (:ID, :NAME, :AMOUNT)");
    else if (op == Operation::Update)
        q.SetSQL("UPDATE " + table + " SET NAME = :NAME, AMOUNT = :AMOUNT WHERE ID = :ID");
    else
        q.SetSQL("DELETE FROM " + table + " WHERE ID = :ID");
    q.Prepare();
    TIBXSQLVAR& id = q.ParamByName("ID");
    for (int i = first; i < first + count; ++i) {
        id.SetAsInteger(i);
        if (op != Operation::Delete) {
            q.ParamByName("NAME").SetAsString((op == Operation::Insert ? "name " : "upd ") + std::to_string(i));
            q.ParamByName("AMOUNT").SetAsDouble(i / 100.0 + (op == Operation::Update ? 1 : 0));
        }
        q.ExecQuery();
    }
    tr.Commit();
}

// The same changes as PreparedLoop as one statement, committed: count rows
// from first on inserted, or every row of the table updated or deleted.
inline void OneStatement(TIBDatabase& db, const std::string& table, Operation op, int first, int count) {
    if (op == Operation::Insert)
        test::Exec(db, Format("EXECUTE BLOCK AS DECLARE I INTEGER = {}; BEGIN WHILE (I < {}) DO BEGIN "
                              "INSERT INTO {} VALUES (:I, 'name ' || :I, :I / 100.0); I = I + 1; END END",
                              first, first + count, table));
    else if (op == Operation::Update)
        test::Exec(db, "UPDATE " + table + " SET NAME = 'upd ' || ID, AMOUNT = AMOUNT + 1");
    else
        test::Exec(db, "DELETE FROM " + table);
}

class BenchSetup {
public:
    // offline: target A's SCHEMADB row carries the shared-directory transfer.
    explicit BenchSetup(bool offline = false) {
        fx.AddTable(1, "ITEMS", std::string("CREATE TABLE ITEMS ") + kItemsLayout,
                    {{"ID", 1}, {"NAME", 2}, {"AMOUNT", 3}});
        test::Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
        if (offline)
            test::Exec(fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='netdir',OFFPARAMS='netdir.dropoffdir=" +
                                        dir.File("shared") + "' WHERE DBID=2");
        test::Exec(*test::ConnectAdmin(fx.TargetAName()), std::string("CREATE TABLE ITEMS_LOOP ") + kItemsLayout);
    }

    // Tables of the source that are not replicated (no triggers), created
    // before Install so that the ordinary user gets rights on them.
    void AddBareSourceTable(const std::string& name, const std::string& layout) {
        test::Exec(*test::ConnectAdmin(fx.SourceName()), "CREATE TABLE " + name + " " + layout);
        bare_.push_back(name);
    }

    void Install() {
        fx.Install();
        const test::Login login = test::Credentials();
        ini_ = dir.File("mirro.conf");
        test::WriteFile(ini_, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") +
                                  "\nReplLog.FileName=" + dir.File("repl.log") +
                                  "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx.ConfigName() +
                                  "\nUser=" + login.user +
                                  "\nPassword=" + ScramblePassword(login.password, true) + "\n");
        auto source = test::ConnectAdmin(fx.SourceName());
        for (const std::string& table : bare_) test::Exec(*source, "GRANT ALL ON " + table + " TO " + UserName());
    }

    std::string UserName() {
        // The fixture's ordinary user is the one its User() connects as.
        auto user = fx.User();
        return test::Query(*user, "SELECT CURRENT_USER FROM RDB$DATABASE");
    }

    // mirroc with args and the set-up's INI file; a failing run ends the
    // benchmark with its output.
    ProcessFigures Mirroc(std::vector<std::string> args) {
        args.push_back("/I:" + ini_);
        const std::string out = dir.File("mirroc.out");
        ProcessFigures f = RunMeasured(ProgramPath(), args, out);
        if (f.exitCode != 0)
            throw std::runtime_error("mirroc " + args.front() + " failed: " + test::ReadFile(out));
        return f;
    }

    // The source's log rows (all of them: every bench table has one target).
    int LogRows() { return std::stoi(test::Query(*test::ConnectAdmin(fx.SourceName()),
                                                 "SELECT COUNT(*) FROM \"REPL$LOG\"")); }
    int Count(const std::string& database, const std::string& table) {
        return std::stoi(test::Query(*test::ConnectAdmin(database), "SELECT COUNT(*) FROM " + table));
    }
    // Error lines the runs wrote to the engine's log so far.
    std::string Errors() {
        const std::string log = test::ReadFile(dir.File("db.log"));
        return log.find("rror") == std::string::npos ? std::string() : log;
    }

    // The ordinary user's changes of ITEMS in the source, logged by the
    // triggers: count rows from first on inserted, every row updated, or
    // every row deleted.
    void ChangeSource(Operation op, int first, int count) { OneStatement(*fx.User(), "ITEMS", op, first, count); }

    static std::string ProgramPath() {
        const char* dir = std::getenv("MIRRO_BUILD_DIR");
        return std::string(dir && *dir ? dir : MIRRO_BENCH_BUILD_DIR) + "/bin/mirroc";
    }

    test::TempDir dir;  // before the fixture: the INI file and logs outlive nothing
    test::ReplRunFixture fx;

private:
    std::string ini_;
    std::vector<std::string> bare_;
};

}  // namespace mirro::bench
