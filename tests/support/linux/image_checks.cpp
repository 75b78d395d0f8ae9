#include "image_checks.h"

#include <algorithm>

#include "fake_platform.h"
#include "platform/linux/ttf_text_renderer.h"
#include "startup/splash_window.h"

namespace rvz::test {

Image drawnSplash() {
  fake::FakePlatform fake;
  TtfTextRenderer text;
  const auto window = showSplashWindow(fake.windows, text);
  return window->backImage().pixels();
}

Image crop(const Image& image, int x, int y, int width, int height) {
  Image part(width, height, kBlack);
  for (int row = std::max(0, -y); row < height && y + row < image.height(); ++row) {
    for (int column = std::max(0, -x); column < width && x + column < image.width(); ++column) {
      part.set(column, row, image.at(x + column, y + row));
    }
  }
  return part;
}

std::optional<Rect> inkBounds(const Image& image, Pixel background) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(x, y) == background) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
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
  for (int r = 1; r < h; ++r) {
    if (rowsEqual(frame, 0, next, r, h - r) && rowsEqual(frame, h - r, previous, h - r, r)) return r;
  }
  return std::nullopt;
}

}  // namespace rvz::test
