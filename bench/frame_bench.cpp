// One frame of a slide on a virtual X display and on a headless Wayland
// compositor (sway), the way the program makes it: the surface copied into the window's back image at the
// frame's offset, then presented (on screen when present returns), next to a plain memcpy of one frame's
// bytes and a bare round trip to the same display server, both measured in the same benchmark.
//
// The round trip is the part of a frame that belongs to the machine rather
// than to the frame: each one wakes the server and then this process. Where
// the two run on different cores of a virtual machine, each wake-up can
// cost tens of microseconds, which at 960 x 540 is as much as the copy
// itself; so every case runs twice, with the X server on a core of its own
// choosing and on the benchmark's own core.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <sched.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture_files.h"
#include "platform/posix/posix_event_loop.h"
#include "platform/wayland/wayland_window_system.h"
#include "platform/x11/x11_resources.h"
#include "platform/x11/x11_window_system.h"
#include "scoped_env.h"
#include "statistics.h"
#include "sway.h"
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

// While it lives, this thread and what it starts run on one core only: the
// first of those it was allowed.
class OneCore {
 public:
  OneCore() {
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) throw std::runtime_error("sched_getaffinity");
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("sched_setaffinity");
  }
  ~OneCore() { sched_setaffinity(0, sizeof allowed_, &allowed_); }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t allowed_{};
};

// The mean time of a round trip to `displayName` with nothing drawn, on a
// connection of its own, in nanoseconds.
double roundTripNanoseconds(const std::string& displayName) {
  constexpr int kRounds = 2000;
  const X11Display connection(XOpenDisplay(displayName.c_str()));
  if (!connection) throw std::runtime_error("cannot open " + displayName);
  XSync(connection.get(), False);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) XSync(connection.get(), False);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / kRounds;
}

// The same with `socket`'s Wayland compositor, whose sync answers once
// every request before it was handled.
double waylandRoundTripNanoseconds(const std::string& socket) {
  constexpr int kRounds = 2000;
  wl_display* connection = wl_display_connect(socket.c_str());
  if (connection == nullptr) throw std::runtime_error("cannot connect to " + socket);
  wl_display_roundtrip(connection);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) wl_display_roundtrip(connection);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  wl_display_disconnect(connection);
  return std::chrono::duration<double, std::nano>(elapsed).count() / kRounds;
}

// A window system on a display server of the benchmark's own, as large as
// the window.
class BenchScreen {
 public:
  virtual ~BenchScreen() = default;
  virtual WindowSystem& windows() = 0;
  virtual double roundTripNanoseconds() = 0;
};

class XvfbScreen : public BenchScreen {
 public:
  XvfbScreen(int width, int height)
      : xvfb_(width, height), display_("DISPLAY", xvfb_.display()), windows_(loop_, "benchmark") {}
  WindowSystem& windows() override { return windows_; }
  double roundTripNanoseconds() override { return rvz::roundTripNanoseconds(xvfb_.display()); }

 private:
  test::XvfbServer xvfb_;
  test::ScopedEnv display_;
  PosixEventLoop loop_;
  X11WindowSystem windows_;
};

class SwayScreen : public BenchScreen {
 public:
  SwayScreen(int width, int height)
      : sway_({{0, 0, width, height}}, kBlack),
        socket_("WAYLAND_DISPLAY", sway_.socket()),
        windows_(loop_, "benchmark") {}
  WindowSystem& windows() override { return windows_; }
  double roundTripNanoseconds() override { return waylandRoundTripNanoseconds(sway_.socket()); }

 private:
  test::SwayServer sway_;
  test::ScopedEnv socket_;
  PosixEventLoop loop_;
  WaylandWindowSystem windows_;
};

// `averageSlide`: the frames cycle through the offsets of a 350-frame slide,
// so the time is the mean over a whole slide; otherwise every frame is the
// final one, the whole surface at (0, 0). Arguments: the window size (an
// index into kSizes) and whether the X server shares the benchmark's core.
void slideFrame(benchmark::State& state, bool averageSlide) {
  const bool wayland = state.range(2) != 0;
  if (wayland) {
    if (const auto why = test::SwayServer::unavailable()) {
      state.SkipWithError(why->c_str());
      return;
    }
  } else if (!test::XvfbServer::available()) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  const int width = kSizes[state.range(0)][0];
  const int height = kSizes[state.range(0)][1];
  const bool oneCore = state.range(1) != 0;
  std::optional<OneCore> core;
  if (oneCore) core.emplace();
  std::unique_ptr<BenchScreen> screen;
  if (wayland) {
    screen = std::make_unique<SwayScreen>(width, height);
  } else {
    screen = std::make_unique<XvfbScreen>(width, height);
  }
  const auto window = screen->windows().showWindow(WindowSpec{"Slide", {0, 0, width, height}, kBlack, {}});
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
  const double roundTrip = screen->roundTripNanoseconds();
  state.counters["memcpy_us"] = memcpyFrame / 1e3;
  state.counters["round_trip_us"] = roundTrip / 1e3;
  state.counters["x_memcpy"] = perFrame / memcpyFrame;
  // The least a frame can cost: its bytes copied once, and the round trip.
  state.counters["x_memcpy_round_trip"] = perFrame / (memcpyFrame + roundTrip);
  const std::string server = wayland ? "sway" : "X server";
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + ", " + server +
                 (oneCore ? " on this core" : " on any core"));
}

void BM_SlideFrameMeanOfSlide(benchmark::State& state) { slideFrame(state, true); }
void BM_SlideFrameFinal(benchmark::State& state) { slideFrame(state, false); }

// Every window size, with the display server on any core and on this one,
// on X11 and on Wayland. A frame's cost is its wall time, most of it spent
// in the display server: the iterations are counted on it, not on this
// process's little CPU time.
void slideFrameCases(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})->ArgNames({"size", "one_core", "wayland"})->UseRealTime();
  b->Unit(benchmark::kMicrosecond);
  repeated(b);
}

BENCHMARK(BM_SlideFrameMeanOfSlide)->Apply(slideFrameCases);
BENCHMARK(BM_SlideFrameFinal)->Apply(slideFrameCases);

}  // namespace
}  // namespace rvz
