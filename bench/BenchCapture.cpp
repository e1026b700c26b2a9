// The capture benchmark: the ordinary user's inserts, updates and deletes of
// each replicated table given (its triggers log every change) against the
// same work on a table of the same layout without triggers, measured twice: as a
// prepared client loop (one round trip a row, as an application writes) and
// as one statement per operation (the server's own cost of the triggers).
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRuns.h"
#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

// Seconds per operation.
using Timings = std::map<Operation, double>;

// Reads every row of the tables so that the server removes the versions that
// deleted and updated rows left behind now, not in the next measured run.
void CollectGarbage(TIBDatabase& db, std::initializer_list<std::string> tables) {
    for (const std::string& table : tables) test::Query(db, "SELECT COUNT(*) FROM " + table);
}

}  // namespace

void BenchCapture(int rows, int repetitions, const std::vector<const BenchTable*>& tables) {
    std::printf(
        "capture: logged vs bare, %d rows by an ordinary user as a prepared loop and as one statement, "
        "%d repetitions\n",
        rows, repetitions);
    BenchSetup setup(tables);
    for (const BenchTable* table : tables) setup.AddBareSourceTable(table->Name() + "_BARE", table->Layout());
    setup.Install();
    std::map<std::pair<const BenchTable*, Operation>, std::vector<double>> loopRatios, statementRatios;
    for (int r = 0; r < repetitions; ++r) {
        const int first = r * rows;
        for (const BenchTable* table : tables) {
            Timings loggedLoop, bareLoop, loggedStatement, bareStatement;
            auto run = [&](const std::string& name, Timings& loop, Timings& statement) {
                auto user = setup.fx.User();
                for (Operation op : kOperations) {
                    loop[op] = Seconds([&] { table->PreparedLoop(*user, name, op, first, rows); });
                    CollectGarbage(*user, {name});
                }
                for (Operation op : kOperations) {
                    statement[op] = Seconds([&] { table->OneStatement(*user, name, op, first, rows); });
                    CollectGarbage(*user, {name});
                }
            };
            Interleaved(
                r, [&] { run(table->Name() + "_BARE", bareLoop, bareStatement); },
                [&] { run(table->Name(), loggedLoop, loggedStatement); });
            Expect(setup.LogRows() == 6 * rows, "the triggers logged every change");
            auto admin = test::ConnectAdmin(setup.fx.SourceName());
            test::Exec(*admin, "DELETE FROM \"REPL$LOG\"");
            CollectGarbage(*admin, {"\"REPL$LOG\"", "\"REPL$FIELD\""});
            std::string loopLine = Format("rep {} {} loop:", r + 1, table->Name()),
                        statementLine = Format("rep {} {} statement:", r + 1, table->Name());
            for (Operation op : kOperations) {
                loopRatios[{table, op}].push_back(loggedLoop[op] / bareLoop[op]);
                statementRatios[{table, op}].push_back(loggedStatement[op] / bareStatement[op]);
                loopLine +=
                    Format(" {} logged {:.2f} s bare {:.2f} s;", OperationName(op), loggedLoop[op], bareLoop[op]);
                statementLine += Format(" {} logged {:.3f} s bare {:.3f} s;", OperationName(op), loggedStatement[op],
                                        bareStatement[op]);
            }
            Note(loopLine);
            Note(statementLine);
        }
    }
    for (const BenchTable* table : tables)
        for (Operation op : kOperations)
            PrintSpread(Format("capture {} {} ratio logged/bare, prepared loop", table->Name(), OperationName(op)),
                        loopRatios[{table, op}]);
    for (const BenchTable* table : tables)
        for (Operation op : kOperations)
            PrintSpread(Format("capture {} {} ratio logged/bare, one statement", table->Name(), OperationName(op)),
                        statementRatios[{table, op}]);
}

}  // namespace mirro::bench
