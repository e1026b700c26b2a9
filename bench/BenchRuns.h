#pragma once
// The benchmarks mirro_bench runs; each prints its figures and its ratio lines
// last. The apply, offline and capture benchmarks measure each table given.
#include <string>
#include <vector>

#include "bench/BenchTables.h"

namespace mirro::bench {

void BenchApply(int rows, int repetitions, const std::vector<const BenchTable*>& tables);
void BenchOffline(int rows, int repetitions, const std::vector<const BenchTable*>& tables);
void BenchKeepUp(int seconds, int writers, int repetitions, const BenchTable& table);
void BenchMemory(const BenchTable& table, const std::vector<int>& sizes);
void BenchSync(int rows, int repetitions, const std::string& actions);
void BenchCapture(int rows, int repetitions, const std::vector<const BenchTable*>& tables);
void BenchLatency(int commits, int loadPerSecond);

}  // namespace mirro::bench
