// One frame of a slide on a virtual X display, the way the program makes
// it: the surface copied into the window's back image at the frame's offset,
// then presented (on screen when present returns), next to a plain memcpy of
// one frame's bytes measured in the same benchmark.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "picture_files.h"
#include "platform/linux/posix_event_loop.h"
#include "platform/linux/x11_window_system.h"
#include "scoped_env.h"
#include "statistics.h"
#include "xvfb.h"

namespace rvz {
namespace {

constexpr int kSizes[][2] = {{960, 540}, {1920, 1080}, {3840, 2160}};
constexpr int kSlideFrames = 350;  // transition speed 0

double processCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// `averageSlide`: the frames cycle through the offsets of a 350-frame slide,
// so the time is the mean over a whole slide; otherwise every frame is the
// final one, the whole surface at (0, 0).
void slideFrame(benchmark::State& state, bool averageSlide) {
  if (!test::XvfbServer::available()) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  const int width = kSizes[state.range(0)][0];
  const int height = kSizes[state.range(0)][1];
  test::XvfbServer xvfb(width, height);
  const test::ScopedEnv display("DISPLAY", xvfb.display());
  PosixEventLoop loop;
  X11WindowSystem windows(loop, "benchmark");
  const auto window = windows.showWindow(WindowSpec{"Slide", {0, 0, width, height}, kBlack, {}});
  const auto surface = window->upload(test::patternPicture(width, height));
  const auto step = static_cast<float>(static_cast<double>(height) / kSlideFrames);
  std::vector<int> offsets;
  for (int i = averageSlide ? kSlideFrames - 1 : 0; i >= 0; --i) {
    offsets.push_back(static_cast<int>(std::nearbyint(i * double{step})));
  }

  std::size_t frame = 0;
  const double cpuStart = processCpuNanoseconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    window->bitBlt(0, -offsets[frame], width, height, *surface);
    window->present();
    frame = frame + 1 == offsets.size() ? 0 : frame + 1;
  }
  const auto frames = static_cast<double>(state.iterations());
  const double perFrame =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / frames;
  state.counters["client_cpu_us"] = (processCpuNanoseconds() - cpuStart) / frames / 1e3;
  const double memcpyFrame = memcpyFrameNanoseconds(width, height);
  state.counters["memcpy_us"] = memcpyFrame / 1e3;
  state.counters["x_memcpy"] = perFrame / memcpyFrame;
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

void BM_SlideFrameMeanOfSlide(benchmark::State& state) { slideFrame(state, true); }
void BM_SlideFrameFinal(benchmark::State& state) { slideFrame(state, false); }

BENCHMARK(BM_SlideFrameMeanOfSlide)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Apply(repeated);
BENCHMARK(BM_SlideFrameFinal)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Apply(repeated);

}  // namespace
}  // namespace rvz
