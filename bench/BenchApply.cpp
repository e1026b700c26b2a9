// The apply benchmarks: mirroc ONL and mirroc OFFS + OFFT against a plain
// client loop that does the same changes with one prepared statement in one
// transaction, and the peak memory of ONL for growing logs.
#include "bench/BenchRuns.h"

#include <map>
#include <stdexcept>

#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

void Expect(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error("benchmark check failed: " + what);
}

double LoopSeconds(BenchSetup& setup, Operation op, int first, int count) {
    return Seconds([&] {
        auto target = test::ConnectAdmin(setup.fx.TargetAName());
        PreparedLoop(*target, "ITEMS_LOOP", op, first, count);
    });
}

}  // namespace

void BenchApply(int rows, int repetitions) {
    std::printf("apply: mirroc ONL of %d logged rows vs a prepared loop, %d repetitions\n", rows, repetitions);
    BenchSetup setup;
    setup.Install();
    std::map<Operation, std::vector<double>> ratios, onlRates, loopRates;
    for (int r = 0; r < repetitions; ++r) {
        const int first = r * rows;
        for (Operation op : {Operation::Insert, Operation::Update, Operation::Delete}) {
            setup.ChangeSource(op, first, rows);
            double loop = 0, onl = 0;
            auto runLoop = [&] { loop = LoopSeconds(setup, op, first, rows); };
            auto runOnl = [&] { onl = setup.Mirroc({"ONL", "/S:1"}).seconds; };
            // The order alternates so that neither side always runs first.
            if (r % 2 == 0) {
                runLoop();
                runOnl();
            } else {
                runOnl();
                runLoop();
            }
            Expect(setup.LogRows() == 0, "the log is empty after ONL");
            Expect(setup.Count(setup.fx.TargetAName(), "ITEMS") == (op == Operation::Delete ? 0 : rows),
                   "target rows after ONL");
            ratios[op].push_back(loop / onl);
            onlRates[op].push_back(rows / onl);
            loopRates[op].push_back(rows / loop);
            Note(Format("rep {} {}: ONL {:.2f} s ({:.0f} rows/s), loop {:.2f} s ({:.0f} rows/s)", r + 1,
                        OperationName(op), onl, rows / onl, loop, rows / loop));
        }
    }
    Expect(setup.Errors().empty(), "no error lines: " + setup.Errors());
    for (Operation op : {Operation::Insert, Operation::Update, Operation::Delete}) {
        PrintSpread(Format("apply {} ONL rows/s", OperationName(op)), onlRates[op], 0);
        PrintSpread(Format("apply {} loop rows/s", OperationName(op)), loopRates[op], 0);
    }
    for (Operation op : {Operation::Update, Operation::Delete})
        PrintSpread(Format("apply {} ratio ONL/loop", OperationName(op)), ratios[op]);
    PrintSpread("apply insert ratio ONL/loop", ratios[Operation::Insert]);
}

void BenchOffline(int rows, int repetitions) {
    std::printf("offline: mirroc OFFS + OFFT of %d logged inserts vs a prepared loop, %d repetitions\n", rows,
                repetitions);
    BenchSetup setup(true);
    setup.Install();
    const std::string sourceDir = setup.dir.File("source"), targetDir = setup.dir.File("target");
    std::vector<double> ratios, acks;
    for (int r = 0; r < repetitions; ++r) {
        const int first = r * rows;
        setup.ChangeSource(Operation::Insert, first, rows);
        double loop = 0, offline = 0, build = 0, apply = 0;
        auto runLoop = [&] { loop = LoopSeconds(setup, Operation::Insert, first, rows); };
        auto runOffline = [&] {
            build = setup.Mirroc({"OFFS", "/S:1", "/K:" + sourceDir}).seconds;
            apply = setup.Mirroc({"OFFT", "/S:1", "/B:2", "/K:" + targetDir}).seconds;
            offline = build + apply;
        };
        if (r % 2 == 0) {
            runLoop();
            runOffline();
        } else {
            runOffline();
            runLoop();
        }
        const double ack = setup.Mirroc({"OFFS", "/S:1", "/K:" + sourceDir}).seconds;
        Expect(setup.LogRows() == 0, "the log is empty after the answer");
        Expect(setup.Count(setup.fx.TargetAName(), "ITEMS") == (r + 1) * rows, "target rows after OFFT");
        ratios.push_back(loop / offline);
        acks.push_back(ack);
        Note(Format("rep {}: OFFS+OFFT {:.2f} s ({:.0f} rows/s; OFFS {:.2f} s, OFFT {:.2f} s), loop {:.2f} s ({:.0f} "
                    "rows/s), answer OFFS {:.2f} s",
                    r + 1, offline, rows / offline, build, apply, loop, rows / loop, ack));
    }
    Expect(setup.Errors().empty(), "no error lines: " + setup.Errors());
    PrintSpread("offline answer OFFS seconds", acks, 2);
    PrintSpread("offline ratio (OFFS+OFFT)/loop", ratios);
}

void BenchMemory(const std::vector<int>& sizes) {
    std::printf("memory: peak RSS of mirroc ONL\n");
    BenchSetup setup;
    setup.Install();
    int first = 0;
    std::vector<double> peaks;
    for (int rows : sizes) {
        setup.ChangeSource(Operation::Insert, first, rows);
        first += rows;
        const ProcessFigures f = setup.Mirroc({"ONL", "/S:1"});
        Expect(setup.LogRows() == 0, "the log is empty after ONL");
        peaks.push_back(f.peakKb / 1024.0);
        std::printf("memory %d rows: peak RSS %.1f MB (%.1f s, %.0f rows/s)\n", rows, f.peakKb / 1024.0, f.seconds,
                    rows / f.seconds);
    }
    std::printf("memory ratio peak largest/smallest: %.3f\n", peaks.back() / peaks.front());
}

}  // namespace mirro::bench
