// One slide frame of the Win32 window system (the surface copied into the
// back image at an offset, then presented) next to what putting the same
// rows on screen costs at least: a BitBlt of them from a DIB section into
// the window with the flush that hands them over, and a plain memcpy of the
// frame's bytes. A whole-process benchmark for the Windows build, run under
// Wine on a virtual display:
//
//   xvfb-run -s "-screen 0 1920x1080x24"
//     tools/wine-run build-windows/bench/windows/slide_frame_bench.exe
//
// Each measurement is five runs of one slide's 350 frames; the fastest run
// is the one least disturbed by the rest of the machine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "common/failures.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_gdi.h"
#include "platform/windows/win32_window.h"
#include "platform/windows/win32_window_system.h"

namespace rvz {
namespace {

constexpr int kFrames = 350;
constexpr int kRuns = 5;

struct Timing {
  double fastest = 0;  // microseconds a frame
  double median = 0;
};

Timing perFrame(const std::function<void(int frame)>& frame) {
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame(i);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    runs.push_back(took.count() / kFrames);
  }
  std::sort(runs.begin(), runs.end());
  return {runs.front(), runs[runs.size() / 2]};
}

Image pattern(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.set(x, y, rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90));
  }
  return image;
}

void measure(Win32WindowSystem& windows, int width, int height) {
  WindowSpec spec;
  spec.title = "slide frame benchmark";
  spec.place = {0, 0, width, height};
  const auto window = windows.showWindow(spec);
  const Image surface = pattern(width, height);
  // The offsets of a slide, from the bottom rows up to the whole picture.
  const auto offset = [&](int frame) { return height - 1 - (frame * (height - 1)) / kFrames; };
  const auto picture = window->upload(surface);
  const Timing slide = perFrame([&](int i) {
    window->bitBlt(0, -offset(i), width, height, *picture);
    window->present();
  });

  const HWND handle = static_cast<Win32Window&>(*window).handle();
  const Win32DibSection section(width, height);
  std::memcpy(section.bits(), surface.row(0),
              static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(Pixel));
  const Timing blit = perFrame([&](int i) {
    const int rows = height - offset(i);
    HDC dc = GetDC(handle);
    BitBlt(dc, 0, 0, width, rows, section.dc(), 0, offset(i), SRCCOPY);
    ReleaseDC(handle, dc);
    GdiFlush();
    // What hands the window's pixels to the display at once under Wine.
    MSG none;
    PeekMessageW(&none, handle, WM_APP + 0x3F17, WM_APP + 0x3F17, PM_NOREMOVE | PM_NOYIELD);
  });

  const std::size_t bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(Pixel);
  std::vector<unsigned char> target(bytes);
  const auto* source = reinterpret_cast<const unsigned char*>(surface.row(0));
  volatile unsigned char sink = 0;
  const Timing copy = perFrame([&](int i) {
    std::memcpy(target.data(), source, bytes);
    sink = static_cast<unsigned char>(sink + target[static_cast<std::size_t>(i) % bytes]);
  });

  std::printf("%d x %d  slide frame (copy into the back image, present): fastest %.1f us, median %.1f us\n",
              width, height, slide.fastest, slide.median);
  std::printf("%d x %d  BitBlt of the same rows and the flush:            fastest %.1f us, median %.1f us\n",
              width, height, blit.fastest, blit.median);
  std::printf("%d x %d  memcpy of the frame:                              fastest %.1f us, median %.1f us\n",
              width, height, copy.fastest, copy.median);
  std::printf("%d x %d  slide frame / BitBlt and flush: %.2fx (fastest), %.2fx (median)\n", width, height,
              slide.fastest / blit.fastest, slide.median / blit.median);
}

}  // namespace
}  // namespace rvz

// One window size a run (WIDTH HEIGHT, 960 x 540 without them): Wine on a
// virtual display does not always survive a second large window.
int main(int argc, char** argv) {
  try {
    const int width = argc > 2 ? std::atoi(argv[1]) : 960;
    const int height = argc > 2 ? std::atoi(argv[2]) : 540;
    rvz::Win32EventLoop loop(L"slide frame benchmark");
    rvz::Win32WindowSystem windows(loop, "slide frame benchmark");
    rvz::measure(windows, width, height);
    return 0;
  } catch (const rvz::Failure& failure) {
    std::fprintf(stderr, "slide_frame_bench: %s\n", failure.what());
    return 1;
  }
}
