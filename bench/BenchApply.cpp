// The apply benchmarks: mirroc ONL and mirroc OFFS + OFFT against a plain
// client loop that does the same changes with one prepared statement in one
// transaction, on each table given, and the peak memory of ONL for growing
// logs.
#include "bench/BenchRuns.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

// Times the client side of the comparison: the same operation on the same row range that mirroc
// applies from the log. Callers pass first and count exactly as they passed them to ChangeSource,
// otherwise the two times would cover different work.
double LoopSeconds(BenchSetup& setup, const BenchTable& table, Operation op, int first, int count) {
    return Seconds([&] {
        // Connecting happens inside the timed function, so its cost counts towards the loop's
        // seconds.
        auto target = test::ConnectAdmin(setup.fx.TargetAName());
        // The loop writes to a separate _LOOP table in the same target database, so its rows
        // neither collide with the replicated ones nor show up in the row counts checked after
        // mirroc.
        table.PreparedLoop(*target, table.Name() + "_LOOP", op, first, count);
    });
}

// Figures of one table and operation over the repetitions.
struct ApplyFigures {
    // The three vectors grow together, one entry per repetition. A ratio is loop seconds divided
    // by ONL seconds, so above 1 means ONL was faster: 3 s against 2 s gives 1.5.
    std::vector<double> ratios, onlRates, loopRates;
};

}  // namespace

void BenchApply(int rows, int repetitions, const std::vector<const BenchTable*>& tables) {
    std::printf("apply: mirroc ONL of %d logged rows vs a prepared loop, %d repetitions\n", rows, repetitions);
    BenchSetup setup(tables);
    setup.Install();
    std::map<std::pair<const BenchTable*, Operation>, ApplyFigures> figures;
    for (int r = 0; r < repetitions; ++r) {
        // Each repetition gets its own row range: with 1000 rows, repetition 2 starts at 2000.
        const int first = r * rows;
        for (const BenchTable* table : tables) {
            for (Operation op : kOperations) {
                // The source change, which also fills the log, is made before the timed part, so
                // neither side is charged for it.
                setup.ChangeSource(*table, op, first, rows);
                double loop = 0, onl = 0;
                Interleaved(
                    r, [&] { loop = LoopSeconds(setup, *table, op, first, rows); },
                    [&] {
                        onl = setup.Mirroc({"ONL", "/S:1"}).seconds;
                    });
                Expect(setup.LogRows() == 0, "the log is empty after ONL");
                // The expected count does not grow with r, because each repetition's deletes must
                // empty the table before the next one inserts.
                Expect(setup.Count(setup.fx.TargetAName(), table->Name()) == (op == Operation::Delete ? 0 : rows),
                       "target rows after ONL");
                ApplyFigures& f = figures[{table, op}];
                f.ratios.push_back(loop / onl);
                f.onlRates.push_back(rows / onl);
                f.loopRates.push_back(rows / loop);
                Note(Format("rep {} {} {}: ONL {:.2f} s ({:.0f} rows/s), loop {:.2f} s ({:.0f} rows/s)", r + 1,
                            table->Name(), OperationName(op), onl, rows / onl, loop, rows / loop));
            }
        }
    }
    Expect(setup.Errors().empty(), "no error lines: " + setup.Errors());
    for (const BenchTable* table : tables)
        for (Operation op : kOperations) {
            // The key holds the table's address, not its name, so this finds the figures only
            // because the same pointers from tables were used when storing them.
            const ApplyFigures& f = figures[{table, op}];
            PrintSpread(Format("apply {} {} ONL rows/s", table->Name(), OperationName(op)), f.onlRates, 0);
            PrintSpread(Format("apply {} {} loop rows/s", table->Name(), OperationName(op)), f.loopRates, 0);
        }
    for (const BenchTable* table : tables)
        for (Operation op : kOperations)
            PrintSpread(Format("apply {} {} ratio ONL/loop", table->Name(), OperationName(op)),
                        figures[{table, op}].ratios);
}

void BenchOffline(int rows, int repetitions, const std::vector<const BenchTable*>& tables) {
    std::printf("offline: mirroc OFFS + OFFT of %d logged inserts vs a prepared loop, %d repetitions\n", rows,
                repetitions);
    // Errors are collected over the whole run and checked once, before the summaries are printed.
    BenchSetup setup(tables, true);
    setup.Install();
    const std::string sourceDir = setup.dir.File("source"), targetDir = setup.dir.File("target");
    std::map<const BenchTable*, std::vector<double>> ratios, acks;
    for (int r = 0; r < repetitions; ++r) {
        const int first = r * rows;
        for (const BenchTable* table : tables) {
            setup.ChangeSource(*table, Operation::Insert, first, rows);
            double loop = 0, build = 0, apply = 0;
            Interleaved(
                r, [&] { loop = LoopSeconds(setup, *table, Operation::Insert, first, rows); },
                [&] {
                    build = setup.Mirroc({"OFFS", "/S:1", "/K:" + sourceDir}).seconds;
                    apply = setup.Mirroc({"OFFT", "/S:1", "/B:2", "/K:" + targetDir}).seconds;
                });
            // Only building and applying count against the loop. With OFFS 1 s, OFFT 2 s and a
            // loop of 6 s, the ratio is 2.
            const double offline = build + apply;
            // This second OFFS must follow OFFT, since it takes in the target's answer, and the
            // log is expected to be empty only after it. Its time is reported separately.
            const double ack = setup.Mirroc({"OFFS", "/S:1", "/K:" + sourceDir}).seconds;
            Expect(setup.LogRows() == 0, "the log is empty after the answer");
            // There are no deletes here, so rows pile up: with 1000 rows, the third repetition (r
            // = 2) expects 3000.
            Expect(setup.Count(setup.fx.TargetAName(), table->Name()) == (r + 1) * rows, "target rows after OFFT");
            ratios[table].push_back(loop / offline);
            acks[table].push_back(ack);
            Note(
                Format("rep {} {}: OFFS+OFFT {:.2f} s ({:.0f} rows/s; OFFS {:.2f} s, OFFT {:.2f} s), loop {:.2f} s "
                       "({:.0f} rows/s), answer OFFS {:.2f} s",
                       r + 1, table->Name(), offline, rows / offline, build, apply, loop, rows / loop, ack));
        }
    }
    Expect(setup.Errors().empty(), "no error lines: " + setup.Errors());
    for (const BenchTable* table : tables)
        PrintSpread(Format("offline {} answer OFFS seconds", table->Name()), acks[table], 2);
    for (const BenchTable* table : tables)
        PrintSpread(Format("offline {} ratio (OFFS+OFFT)/loop", table->Name()), ratios[table]);
}

// Runs ONL once per log size in one setup. The sizes must not be empty and should ascend, because
// the closing ratio takes the last peak as the largest and the first as the smallest.
void BenchMemory(const BenchTable& table, const std::vector<int>& sizes) {
    std::printf("memory: peak RSS of mirroc ONL on %s\n", table.Name().c_str());
    BenchSetup setup({&table});
    setup.Install();
    int first = 0;
    std::vector<double> peaks;
    for (int rows : sizes) {
        setup.ChangeSource(table, Operation::Insert, first, rows);
        // Earlier rows stay in the table, so each size starts after the previous one: sizes 1000
        // and 5000 use starts 0 and 1000.
        first += rows;
        const ProcessFigures f = setup.Mirroc({"ONL", "/S:1"});
        Expect(setup.LogRows() == 0, "the log is empty after ONL");
        peaks.push_back(f.peakKb / 1024.0);
        std::printf("memory %s %d rows: peak RSS %.1f MB (%.1f s, %.0f rows/s)\n", table.Name().c_str(), rows,
                    f.peakKb / 1024.0, f.seconds, rows / f.seconds);
    }
    std::printf("memory %s ratio peak largest/smallest: %.3f\n", table.Name().c_str(), peaks.back() / peaks.front());
}

}  // namespace mirro::bench
