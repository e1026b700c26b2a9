// The capture benchmark: the ordinary user's inserts, updates and deletes of
// a replicated table (its triggers log every change) against the same work
// on a table of the same layout without triggers, measured twice: as a
// prepared client loop (one round trip a row, as an application writes) and
// as one statement per operation (the server's own cost of the triggers).
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRuns.h"
#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

constexpr Operation kOperations[] = {Operation::Insert, Operation::Update, Operation::Delete};

// Seconds per operation.
using Timings = std::map<Operation, double>;

// Reads every row of the tables so that the server removes the versions that
// deleted and updated rows left behind now, not in the next measured run.
void CollectGarbage(TIBDatabase& db, std::initializer_list<std::string> tables) {
    for (const std::string& table : tables) test::Query(db, "SELECT COUNT(*) FROM " + table);
}

}  // namespace

void BenchCapture(int rows, int repetitions) {
    std::printf("capture: logged vs bare, %d rows by an ordinary user as a prepared loop and as one statement, "
                "%d repetitions\n",
                rows, repetitions);
    BenchSetup setup;
    setup.AddBareSourceTable("ITEMS_BARE", kItemsLayout);
    setup.Install();
    std::map<Operation, std::vector<double>> loopRatios, statementRatios;
    for (int r = 0; r < repetitions; ++r) {
        const int first = r * rows;
        Timings loggedLoop, bareLoop, loggedStatement, bareStatement;
        auto run = [&](const std::string& table, Timings& loop, Timings& statement) {
            auto user = setup.fx.User();
            for (Operation op : kOperations) {
                loop[op] = Seconds([&] { PreparedLoop(*user, table, op, first, rows); });
                CollectGarbage(*user, {table});
            }
            for (Operation op : kOperations) {
                statement[op] = Seconds([&] { OneStatement(*user, table, op, first, rows); });
                CollectGarbage(*user, {table});
            }
        };
        if (r % 2 == 0) {
            run("ITEMS_BARE", bareLoop, bareStatement);
            run("ITEMS", loggedLoop, loggedStatement);
        } else {
            run("ITEMS", loggedLoop, loggedStatement);
            run("ITEMS_BARE", bareLoop, bareStatement);
        }
        if (setup.LogRows() != 6 * rows) throw std::runtime_error("the triggers did not log every change");
        auto admin = test::ConnectAdmin(setup.fx.SourceName());
        test::Exec(*admin, "DELETE FROM \"REPL$LOG\"");
        CollectGarbage(*admin, {"\"REPL$LOG\"", "\"REPL$FIELD\""});
        std::string loopLine = Format("rep {} loop:", r + 1), statementLine = Format("rep {} statement:", r + 1);
        for (Operation op : kOperations) {
            loopRatios[op].push_back(loggedLoop[op] / bareLoop[op]);
            statementRatios[op].push_back(loggedStatement[op] / bareStatement[op]);
            loopLine += Format(" {} logged {:.2f} s bare {:.2f} s;", OperationName(op), loggedLoop[op], bareLoop[op]);
            statementLine += Format(" {} logged {:.3f} s bare {:.3f} s;", OperationName(op), loggedStatement[op],
                                    bareStatement[op]);
        }
        Note(loopLine);
        Note(statementLine);
    }
    for (Operation op : kOperations)
        PrintSpread(Format("capture {} ratio logged/bare, prepared loop", OperationName(op)), loopRatios[op]);
    for (Operation op : kOperations)
        PrintSpread(Format("capture {} ratio logged/bare, one statement", OperationName(op)), statementRatios[op]);
}

}  // namespace mirro::bench
