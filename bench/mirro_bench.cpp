// mirro_bench: the throughput benchmarks of the replicator on the live
// server. bench/run.sh runs them all; each can be run alone:
//   mirro_bench apply   [ROWS=20000] [REPS=3]
//   mirro_bench offline [ROWS=20000] [REPS=3]
//   mirro_bench sync    [ROWS=100000] [REPS=3] [ACTIONS=36]
//   mirro_bench capture [ROWS=10000] [REPS=3]
//   mirro_bench memory  [ROWS...=10000 1000000]
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/BenchRuns.h"

namespace {

int Arg(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::stoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mirro::bench;
    const std::string which = argc > 1 ? argv[1] : "";
    try {
        if (which == "apply") {
            BenchApply(Arg(argc, argv, 2, 20000), Arg(argc, argv, 3, 3));
        } else if (which == "offline") {
            BenchOffline(Arg(argc, argv, 2, 20000), Arg(argc, argv, 3, 3));
        } else if (which == "sync") {
            BenchSync(Arg(argc, argv, 2, 100000), Arg(argc, argv, 3, 3), argc > 4 ? argv[4] : "36");
        } else if (which == "capture") {
            BenchCapture(Arg(argc, argv, 2, 10000), Arg(argc, argv, 3, 3));
        } else if (which == "memory") {
            std::vector<int> sizes;
            for (int i = 2; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
            if (sizes.empty()) sizes = {10000, 1000000};
            BenchMemory(sizes);
        } else {
            std::fprintf(stderr, "usage: mirro_bench apply|offline|sync|capture|memory [figures...]\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirro_bench %s: %s\n", which.c_str(), e.what());
        return 1;
    }
    return 0;
}
