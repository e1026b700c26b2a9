// The capture benchmark: the ordinary user's inserts, updates and deletes of
// a replicated table (its triggers log every change) against the same work
// on a table of the same layout without triggers.
#include <map>

#include "bench/BenchRuns.h"
#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

void BenchCapture(int rows, int repetitions) {
    std::printf("capture: logged vs bare prepared loop of %d rows by an ordinary user, %d repetitions\n", rows,
                repetitions);
    BenchSetup setup;
    setup.AddBareSourceTable("ITEMS_BARE", kItemsLayout);
    setup.Install();
    std::map<Operation, std::vector<double>> ratios;
    for (int r = 0; r < repetitions; ++r) {
        const int first = r * rows;
        std::map<Operation, double> logged, bare;
        auto run = [&](const std::string& table, std::map<Operation, double>& seconds) {
            auto user = setup.fx.User();
            for (Operation op : {Operation::Insert, Operation::Update, Operation::Delete})
                seconds[op] = Seconds([&] { PreparedLoop(*user, table, op, first, rows); });
        };
        if (r % 2 == 0) {
            run("ITEMS_BARE", bare);
            run("ITEMS", logged);
        } else {
            run("ITEMS", logged);
            run("ITEMS_BARE", bare);
        }
        if (setup.LogRows() != 3 * rows) throw std::runtime_error("the triggers did not log every change");
        test::Exec(*test::ConnectAdmin(setup.fx.SourceName()), "DELETE FROM \"REPL$LOG\"");
        std::string line = Format("rep {}:", r + 1);
        for (Operation op : {Operation::Insert, Operation::Update, Operation::Delete}) {
            ratios[op].push_back(logged[op] / bare[op]);
            line += Format(" {} logged {:.2f} s bare {:.2f} s;", OperationName(op), logged[op], bare[op]);
        }
        Note(line);
    }
    for (Operation op : {Operation::Insert, Operation::Update, Operation::Delete})
        PrintSpread(Format("capture {} ratio logged/bare", OperationName(op)), ratios[op]);
}

}  // namespace mirro::bench
