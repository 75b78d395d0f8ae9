#include "pixels/rect_copy.h"

#include <algorithm>
#include <cstring>

namespace rvz {

RowSpan RowSpan::united(RowSpan other) const {
  // An empty span must stay out of the min and max: {0, 0} with {5, 8} would give {0, 8}.
  if (empty()) return other;
  if (other.empty()) return *this;
  return {std::min(top, other.top), std::max(bottom, other.bottom)};
}

std::optional<ClippedCopy> clipCopy(Size target, int x, int y, int w, int h, Size source) {
  ClippedCopy copy{0, 0, x, y, std::min(w, source.width), std::min(h, source.height)};
  if (copy.x < 0) {
    // What hangs over the left edge is cut from the source too: x -3 and width 10 become sourceX
    // 3, x 0 and width 7.
    copy.sourceX = -copy.x;
    copy.width += copy.x;
    copy.x = 0;
  }
  if (copy.y < 0) {
    copy.sourceY = -copy.y;
    copy.height += copy.y;
    copy.y = 0;
  }
  copy.width = std::min(copy.width, target.width - copy.x);
  copy.height = std::min(copy.height, target.height - copy.y);
  if (copy.width <= 0 || copy.height <= 0) return std::nullopt;
  return copy;
}

bool covers(const ClippedCopy& outer, const ClippedCopy& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
         outer.y + outer.height >= inner.y + inner.height;
}

ShownParts shownParts(RowSpan rows, int width, const std::optional<ClippedCopy>& kept) {
  ShownParts parts;
  const auto fromBack = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) parts.fromBack.push_back({x, y, w, h});
  };
  if (rows.empty() || width <= 0) return parts;
  // Without a kept copy, top equals bottom, so the test below gives every row to the back image.
  const int top = kept ? std::max(rows.top, kept->y) : rows.bottom;
  const int bottom = kept ? std::min(rows.bottom, kept->y + kept->height) : rows.bottom;
  if (top >= bottom) {
    fromBack(0, rows.top, width, rows.bottom - rows.top);
    return parts;
  }
  // For rows 0 to 10 and a copy at y 2 of height 5, the full-width strips are rows 0 to 2 and 7 to
  // 10; the side pieces and the copy share rows 2 to 7. Pieces without area are dropped.
  fromBack(0, rows.top, width, top - rows.top);
  fromBack(0, bottom, width, rows.bottom - bottom);
  fromBack(0, top, kept->x, bottom - top);
  fromBack(kept->x + kept->width, top, width - kept->x - kept->width, bottom - top);
  parts.fromCopy =
      ClippedCopy{kept->sourceX, kept->sourceY + top - kept->y, kept->x, top, kept->width, bottom - top};
  return parts;
}

RowSpan copyRect(Pixel* target, Size targetSize, int x, int y, int w, int h, const Image& source) {
  const auto copy = clipCopy(targetSize, x, y, w, h, source.size());
  if (!copy) return {};
  copyClipped(target, targetSize, *copy, source);
  return copy->rows();
}

void copyClipped(Pixel* target, Size targetSize, const ClippedCopy& copy, const Image& source) {
  const auto bytes = static_cast<std::size_t>(copy.width) * sizeof(Pixel);
  const auto stride = static_cast<std::size_t>(targetSize.width);
  for (int row = 0; row < copy.height; ++row) {
    std::memcpy(target + static_cast<std::size_t>(copy.y + row) * stride + static_cast<std::size_t>(copy.x),
                source.row(copy.sourceY + row) + copy.sourceX, bytes);
  }
}

}  // namespace rvz
