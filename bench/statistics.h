#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "pixels/image.h"

namespace rvz {

// Five runs, summarised: on a shared machine the fastest run is the one
// least disturbed by others, so it is reported next to mean and median.
inline void repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true);
  b->ComputeStatistics("min",
                       [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// A plain memcpy of one width x height frame, the least any frame can cost,
// in nanoseconds: the mean of a few rounds.
inline double memcpyFrameNanoseconds(int width, int height) {
  constexpr int kRounds = 50;
  const std::vector<Pixel> from(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
  std::vector<Pixel> to(from.size());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(Pixel));
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

}  // namespace rvz
