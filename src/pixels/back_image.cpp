/*
 * Copies clipped rectangles into an image and keeps one span of touched rows, which takeChanged()
 * hands out and empties.
 */
#include "pixels/back_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rvz {

// Every row starts as changed, so the first takeChanged() covers the whole fill.
BackImage::BackImage(int width, int height, Pixel fill) : image_(width, height, fill), changed_{0, height} {}

RowSpan BackImage::takeChanged() { return std::exchange(changed_, RowSpan{}); }

void BackImage::bitBlt(int x, int y, int w, int h, const Image& src) {
  // Source rectangle clipped to the source, then to the destination.
  int srcX = 0;
  int srcY = 0;
  w = std::min(w, src.width());
  h = std::min(h, src.height());
  // With x = -10 and w = 100, 10 source columns are skipped and 90 land at column 0.
  if (x < 0) {
    srcX = -x;
    w += x;
    x = 0;
  }
  if (y < 0) {
    srcY = -y;
    h += y;
    y = 0;
  }
  w = std::min(w, image_.width() - x);
  h = std::min(h, image_.height() - y);
  if (w <= 0 || h <= 0) return;

  const auto bytes = static_cast<std::size_t>(w) * sizeof(Pixel);
  for (int row = 0; row < h; ++row) {
    std::memcpy(image_.row(y + row) + x, src.row(srcY + row) + srcX, bytes);
  }
  if (changed_.empty()) {
    changed_ = {y, y + h};
  } else {
    // One span must cover both: rows 0 to 5 and 90 to 95 become 0 to 95.
    changed_ = {std::min(changed_.top, y), std::max(changed_.bottom, y + h)};
  }
}

}  // namespace rvz
