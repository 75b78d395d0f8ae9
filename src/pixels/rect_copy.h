#pragma once

#include <optional>
#include <vector>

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
  bool operator==(const ClippedCopy&) const = default;
};

// Whether `outer` writes every pixel `inner` wrote.
bool covers(const ClippedCopy& outer, const ClippedCopy& inner);

// A back image may keep its last copy as a reference to the copy's source,
// unmade, while it shows it: then rows of what it shows come partly from
// the source and partly from its own pixels.
struct ShownParts {
  std::vector<Rect> fromBack;           // at the same place in the back image's pixels
  std::optional<ClippedCopy> fromCopy;  // the part of the kept copy in the rows
};
ShownParts shownParts(RowSpan rows, int width, const std::optional<ClippedCopy>& kept);

// Nothing when no pixel of the copy lands on the target.
std::optional<ClippedCopy> clipCopy(Size target, int x, int y, int w, int h, Size source);

// A copy already cut off, into `target`, packed rows of `targetSize`.
void copyClipped(Pixel* target, Size targetSize, const ClippedCopy& copy, const Image& source);

// The copy itself into `target`, packed rows of `targetSize` in memory;
// returns the rows written.
RowSpan copyRect(Pixel* target, Size targetSize, int x, int y, int w, int h, const Image& source);

}  // namespace rvz
