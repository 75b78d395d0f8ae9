/*
 * Cuts out and measures parts of images pixel by pixel, so that tests can check what was drawn and
 * where.
 */
#include "image_regions.h"

#include <algorithm>

namespace rvz::test {

Image crop(const Image& image, int x, int y, int width, int height) {
  Image part(width, height, kBlack);
  // Starts at the first row inside the image. The columns do the same: with x = -2, columns 0 and
  // 1 stay black and column 2 reads image column 0.
  for (int row = std::max(0, -y); row < height && y + row < image.height(); ++row) {
    for (int column = std::max(0, -x); column < width && x + column < image.width(); ++column) {
      part.set(column, row, image.at(x + column, y + row));
    }
  }
  return part;
}

std::optional<Rect> inkBounds(const Image& image, Pixel background) {
  // Starts inside out, so the first differing pixel sets all four edges and right stays -1 if
  // there is none.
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
  // Both edges are inclusive: left 3 and right 5 give a width of 3.
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

bool uniform(const Image& image, Pixel color) {
  if (image.empty()) return false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(x, y) != color) return false;
    }
  }
  return true;
}

}  // namespace rvz::test
