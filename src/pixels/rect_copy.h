#pragma once

#include <optional>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz {

// Rows [top, bottom) of an image; empty when top >= bottom.
struct RowSpan {
  int top = 0;
  int bottom = 0;
  bool empty() const { return top >= bottom; }
  // The smallest span holding both.
  RowSpan united(RowSpan other) const;
  bool operator==(const RowSpan&) const = default;
};

// Where a rectangle copy with plain source copy (the source's (0, 0, w, h)
// to (x, y) of the target) reads and writes once it is cut off at the
// target's edges and at the source's.
struct ClippedCopy {
  int sourceX = 0;
  int sourceY = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  RowSpan rows() const { return {y, y + height}; }
};

// Nothing when no pixel of the copy lands on the target.
std::optional<ClippedCopy> clipCopy(Size target, int x, int y, int w, int h, Size source);

// The copy itself into `target`, packed rows of `targetSize` in memory;
// returns the rows written.
RowSpan copyRect(Pixel* target, Size targetSize, int x, int y, int w, int h, const Image& source);

}  // namespace rvz
