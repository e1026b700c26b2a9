#pragma once
// The benchmarks mirro_bench runs; each prints its figures and its ratio last.
#include <string>
#include <vector>

namespace mirro::bench {

void BenchApply(int rows, int repetitions);
void BenchOffline(int rows, int repetitions);
void BenchMemory(const std::vector<int>& sizes);
void BenchSync(int rows, int repetitions, const std::string& actions);
void BenchCapture(int rows, int repetitions);

}  // namespace mirro::bench
