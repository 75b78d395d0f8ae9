// The present of the X11 window system on a virtual X display: a copy of
// some rows into the back image, then those rows put onto the window,
// synchronously.

#include <benchmark/benchmark.h>

#include <memory>

#include "picture_files.h"
#include "platform/posix/posix_event_loop.h"
#include "platform/x11/x11_window_system.h"
#include "scoped_env.h"
#include "statistics.h"
#include "xvfb.h"

namespace rvz {
namespace {

// Arguments: window width, height, and how many rows each frame changes.
void presentFrames(benchmark::State& state) {
  if (!test::XvfbServer::available()) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int rows = static_cast<int>(state.range(2));
  test::XvfbServer xvfb(width * 2, height * 2);
  const test::ScopedEnv display("DISPLAY", xvfb.display());
  PosixEventLoop loop;
  X11WindowSystem windows(loop, "benchmark");
  const auto window = windows.showWindow(WindowSpec{"Present", {0, 0, width, height}, kBlack, {}});
  const std::unique_ptr<WindowPicture> pictures[] = {window->upload(test::patternPicture(width, height)),
                                                     window->upload(Image(width, height, kWhite))};
  int frame = 0;
  for (auto _ : state) {
    window->bitBlt(0, 0, width, rows, *pictures[frame++ % 2]);
    window->present();
  }
  state.SetItemsProcessed(state.iterations());
}

// Counted on wall time: most of a present is the X server's.
BENCHMARK(presentFrames)
    ->ArgNames({"width", "height", "rows"})
    ->UseRealTime()
    ->Args({960, 540, 540})
    ->Args({960, 540, 1})
    ->Args({1920, 1080, 1080})
    ->Unit(benchmark::kMicrosecond)
    ->Apply(repeated);

}  // namespace
}  // namespace rvz
