#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace rvz {

// Our decode and the library's alone, taking turns within one loop so that
// whatever else the machine does falls on both alike; the counters give
// each one's mean time and their ratio.
template <typename Ours, typename Theirs>
void alternate(benchmark::State& state, Ours ours, Theirs theirs) {
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTotal{};
  Clock::duration theirsTotal{};
  for (auto _ : state) {
    const auto start = Clock::now();
    ours();
    const auto middle = Clock::now();
    theirs();
    oursTotal += middle - start;
    theirsTotal += Clock::now() - middle;
  }
  const auto milliseconds = [&](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["ours_ms"] = milliseconds(oursTotal);
  state.counters["library_ms"] = milliseconds(theirsTotal);
  state.counters["ratio"] = milliseconds(oursTotal) / milliseconds(theirsTotal);
}

}  // namespace rvz
