// mirro_bench: the throughput benchmarks of the replicator on the live
// server. bench/run.sh runs them all; each can be run alone (TABLES: names
// separated by commas, of ITEMS and ORDERS):
//   mirro_bench apply   [ROWS=20000] [REPS=3] [TABLES=ITEMS,ORDERS]
//   mirro_bench offline [ROWS=20000] [REPS=3] [TABLES=ITEMS,ORDERS]
//   mirro_bench keepup  [SECONDS=45] [WRITERS=4] [REPS=3] [TABLE=ORDERS]
//   mirro_bench sync    [ROWS=100000] [REPS=3] [ACTIONS=36]
//   mirro_bench capture [ROWS=10000] [REPS=3] [TABLES=ITEMS,ORDERS]
//   mirro_bench memory  [TABLE=ITEMS] [ROWS...=10000 1000000]
//   mirro_bench latency [COMMITS=200] [LOAD=1000]
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/BenchRuns.h"

namespace {

int Arg(int argc, char** argv, int index, int fallback) { return argc > index ? std::stoi(argv[index]) : fallback; }

std::string Text(int argc, char** argv, int index, const char* fallback) {
    return argc > index ? argv[index] : fallback;
}

constexpr const char* kTables = "ITEMS,ORDERS";

}  // namespace

int main(int argc, char** argv) {
    using namespace mirro::bench;
    const std::string which = argc > 1 ? argv[1] : "";
    try {
        if (which == "apply") {
            BenchApply(Arg(argc, argv, 2, 20000), Arg(argc, argv, 3, 3), TablesNamed(Text(argc, argv, 4, kTables)));
        } else if (which == "offline") {
            BenchOffline(Arg(argc, argv, 2, 20000), Arg(argc, argv, 3, 3), TablesNamed(Text(argc, argv, 4, kTables)));
        } else if (which == "keepup") {
            BenchKeepUp(Arg(argc, argv, 2, 45), Arg(argc, argv, 3, 4), Arg(argc, argv, 4, 3),
                        TableNamed(Text(argc, argv, 5, "ORDERS")));
        } else if (which == "sync") {
            BenchSync(Arg(argc, argv, 2, 100000), Arg(argc, argv, 3, 3), Text(argc, argv, 4, "36"));
        } else if (which == "capture") {
            BenchCapture(Arg(argc, argv, 2, 10000), Arg(argc, argv, 3, 3), TablesNamed(Text(argc, argv, 4, kTables)));
        } else if (which == "latency") {
            BenchLatency(Arg(argc, argv, 2, 200), Arg(argc, argv, 3, 1000));
        } else if (which == "memory") {
            int next = 2;
            const bool named = argc > next && !std::isdigit(static_cast<unsigned char>(argv[next][0]));
            const BenchTable& table = TableNamed(named ? argv[next++] : "ITEMS");
            std::vector<int> sizes;
            for (; next < argc; ++next) sizes.push_back(std::stoi(argv[next]));
            if (sizes.empty()) sizes = {10000, 1000000};
            BenchMemory(table, sizes);
        } else {
            std::fprintf(stderr, "usage: mirro_bench apply|offline|keepup|sync|capture|memory|latency [figures...]\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirro_bench %s: %s\n", which.c_str(), e.what());
        return 1;
    }
    return 0;
}
