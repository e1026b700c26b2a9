#pragma once
// Figures of interleaved repetitions: median and range of a list of values,
// the lines the benchmarks print, the order of the two sides of a
// measurement, and the checks that end a benchmark whose run went wrong.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Format.h"

namespace mirro::bench {

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// "<label>: median <m> (min <a>, max <b>, <n> runs)"
inline void PrintSpread(const std::string& label, const std::vector<double>& values, int precision = 3) {
    const Spread s = SpreadOf(values);
    std::printf("%s: median %.*f (min %.*f, max %.*f, %zu runs)\n", label.c_str(), precision, s.median, precision,
                s.min, precision, s.max, values.size());
    std::fflush(stdout);
}

inline void Note(const std::string& text) {
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

// Runs both sides of one measurement, in an order that alternates with the
// repetition so that neither side always runs first.
template <typename First, typename Second>
void Interleaved(int repetition, First&& first, Second&& second) {
    if (repetition % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

inline void Expect(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error("benchmark check failed: " + what);
}

}  // namespace mirro::bench
