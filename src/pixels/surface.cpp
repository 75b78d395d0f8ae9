#include "pixels/surface.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rvz {

Surface::Surface(int width, int height, Pixel backColor)
    : backColor_(backColor), pixels_(width, height, backColor) {}

void Surface::setPicture(Image picture) {
  // Only the part on the surface can ever show, and the surface never grows:
  // a large picture is not kept whole for its turn.
  picture_ = topLeftPart(std::move(picture), pixels_.width(), pixels_.height());
  compose();
}

void Surface::setBackColor(Pixel color) {
  backColor_ = color;
  compose();
}

void Surface::clear() { compose(); }

void Surface::setSize(int width, int height) {
  pixels_ = Image(width, height, backColor_);
  compose();
}

void Surface::compose() {
  const int w = std::min(picture_.width(), pixels_.width());
  const int h = std::min(picture_.height(), pixels_.height());
  const auto bytes = static_cast<std::size_t>(w) * sizeof(Pixel);
  for (int y = 0; y < pixels_.height(); ++y) {
    Pixel* row = pixels_.row(y);
    int from = 0;
    if (y < h) {
      std::memcpy(row, picture_.row(y), bytes);
      from = w;
    }
    std::fill(row + from, row + pixels_.width(), backColor_);
  }
}

}  // namespace rvz
