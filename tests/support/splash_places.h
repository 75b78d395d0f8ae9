#pragma once

#include "common/geometry.h"

namespace rvz::test {

inline bool inside(const Rect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The places the splash window's elements occupy, in pixels.
constexpr Rect kLabel1{216, 60, 189, 41};
constexpr Rect kLabel2{304, 88, 93, 25};
constexpr Rect kImage1{260, 176, 142, 119};
constexpr Rect kImage3{0, 0, 159, 326};
// What the frame lines leave visible once the pictures cover their left ends.
constexpr Rect kTopLine{0, 0, 417, 3};
constexpr Rect kRightLine{414, 0, 3, 326};
constexpr Rect kBottomLine{0, 322, 417, 4};

}  // namespace rvz::test
