#include "image_checks.h"

#include <algorithm>

#include "fake_platform.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "startup/splash_window.h"

namespace rvz::test {

Image drawnSplash() {
  fake::FakePlatform fake;
  FreetypeTextRenderer text;
  const auto window = showSplashWindow(fake.windows, text);
  window->present();
  return fake.windows.windows.back()->frames.back();
}

std::optional<int> splashLeft(const Image& screen) {
  const Image splash = drawnSplash();
  for (const int left : {751, 752}) {
    if (crop(screen, left, 377, splash.width(), splash.height()) == splash) return left;
  }
  return std::nullopt;
}

namespace {

bool rowsEqual(const Image& a, int aRow, const Image& b, int bRow, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::equal(a.row(aRow + i), a.row(aRow + i) + a.width(), b.row(bRow + i))) return false;
  }
  return true;
}

}  // namespace

std::optional<int> slideOffset(const Image& frame, const Image& previous, const Image& next) {
  const int h = frame.height();
  if (frame.width() != previous.width() || frame.width() != next.width() || previous.height() != h ||
      next.height() != h) {
    return std::nullopt;
  }
  // With h = 4 and r = 1, frame rows 0 to 2 must equal rows 1 to 3 of next, and frame row 3 must
  // equal row 3 of previous. The smallest r that fits is returned.
  for (int r = 1; r < h; ++r) {
    if (rowsEqual(frame, 0, next, r, h - r) && rowsEqual(frame, h - r, previous, h - r, r)) return r;
  }
  return std::nullopt;
}

}  // namespace rvz::test
