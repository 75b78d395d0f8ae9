#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace rvz {

// Five runs, summarised: on a shared machine the fastest run is the one
// least disturbed by others, so it is reported next to mean and median.
inline void repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true);
  b->ComputeStatistics("min",
                       [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace rvz
