#include "pixels/surface.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rvz {

Surface::Surface(int width, int height, Pixel backColor)
    : backColor_(backColor), pixels_(width, height, backColor) {}

void Surface::setPicture(Image picture) {
  // Only the part on the surface can ever show, and the surface never grows:
  // a large picture is not kept whole for its turn. The surface's pixels are
  // the picture's own where it lies, so it is kept nowhere else.
  picture = topLeftPart(std::move(picture), pixels_.width(), pixels_.height());
  picture_ = picture.size();
  if (picture_ == pixels_.size()) {
    pixels_ = std::move(picture);
    return;
  }
  const auto bytes = static_cast<std::size_t>(picture_.width) * sizeof(Pixel);
  for (int y = 0; y < picture_.height; ++y) std::memcpy(pixels_.row(y), picture.row(y), bytes);
  fillAroundPicture();
}

void Surface::setBackColor(Pixel color) {
  backColor_ = color;
  fillAroundPicture();
}

void Surface::clear() { fillAroundPicture(); }

void Surface::setSize(int width, int height) {
  Image resized(width, height, backColor_);
  picture_ = {std::min(picture_.width, width), std::min(picture_.height, height)};
  const auto bytes = static_cast<std::size_t>(picture_.width) * sizeof(Pixel);
  for (int y = 0; y < picture_.height; ++y) std::memcpy(resized.row(y), pixels_.row(y), bytes);
  pixels_ = std::move(resized);
}

void Surface::fillAroundPicture() {
  for (int y = 0; y < pixels_.height(); ++y) {
    Pixel* row = pixels_.row(y);
    std::fill(row + (y < picture_.height ? picture_.width : 0), row + pixels_.width(), backColor_);
  }
}

}  // namespace rvz
