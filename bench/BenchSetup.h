#pragma once
// The live set-up every benchmark works on: the test suite's replication
// fixture (configuration, source, target A as the only target) with the
// benchmark's tables as relations 1, 2, ... (each with a table <name>_LOOP of
// the same layout in target A for the plain client loop), an INI file for
// mirroc, and the helpers that change the source as the ordinary user.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "bench/BenchProcess.h"
#include "bench/BenchTables.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/host/TempDir.h"

namespace mirro::bench {

class BenchSetup {
public:
    // offline: target A's SCHEMADB row carries the shared-directory transfer.
    explicit BenchSetup(const std::vector<const BenchTable*>& tables, bool offline = false) {
        auto target = test::ConnectAdmin(fx.TargetAName());
        int relationId = 0;
        for (const BenchTable* table : tables) {
            fx.AddTable(++relationId, table->Name(), "CREATE TABLE " + table->Name() + " " + table->Layout(),
                        table->Fields());
            test::Exec(*target, "CREATE TABLE " + table->Name() + "_LOOP " + table->Layout());
        }
        test::Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
        if (offline)
            test::Exec(fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='netdir',OFFPARAMS='netdir.dropoffdir=" +
                                        dir.File("shared") + "' WHERE DBID=2");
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
        test::WriteFile(
            ini_, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" + dir.File("repl.log") +
                      "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx.ConfigName() + "\nUser=" + login.user +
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
        if (f.exitCode != 0) throw std::runtime_error("mirroc " + args.front() + " failed: " + test::ReadFile(out));
        return f;
    }

    // The source's log rows (all of them: every bench table has one target).
    int LogRows() {
        return std::stoi(test::Query(*test::ConnectAdmin(fx.SourceName()), "SELECT COUNT(*) FROM \"REPL$LOG\""));
    }
    int Count(const std::string& database, const std::string& table) {
        return std::stoi(test::Query(*test::ConnectAdmin(database), "SELECT COUNT(*) FROM " + table));
    }
    // Error lines the runs wrote to the engine's log so far.
    std::string Errors() {
        const std::string log = test::ReadFile(dir.File("db.log"));
        return log.find("rror") == std::string::npos ? std::string() : log;
    }

    // The ordinary user's changes of a table in the source, logged by the
    // triggers: count rows from first on inserted, every row updated, or
    // every row deleted.
    void ChangeSource(const BenchTable& table, Operation op, int first, int count) {
        table.OneStatement(*fx.User(), table.Name(), op, first, count);
    }

    static std::string ProgramPath(const std::string& name = "mirroc") {
        const char* dir = std::getenv("MIRRO_BUILD_DIR");
        return std::string(dir && *dir ? dir : MIRRO_BENCH_BUILD_DIR) + "/bin/" + name;
    }
    const std::string& IniFile() const { return ini_; }

    test::TempDir dir;  // before the fixture: the INI file and logs outlive nothing
    test::ReplRunFixture fx;

private:
    std::string ini_;
    std::vector<std::string> bare_;
};

}  // namespace mirro::bench
