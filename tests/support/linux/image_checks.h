#pragma once

#include <optional>

#include "common/geometry.h"
#include "image_regions.h"
#include "pixels/image.h"

namespace rvz::test {

// The splash window's client area exactly as the program draws it.
Image drawnSplash();

// The left edge (751 or 752 on a 1920 x 1080 screen) at which the screen
// shows the drawn splash with its top at 377, if it does.
std::optional<int> splashLeft(const Image& screen);

// r when `frame` shows `next` moved up by r rows (0 < r < height) over the
// last r rows of `previous`: a frame in the middle of a slide.
std::optional<int> slideOffset(const Image& frame, const Image& previous, const Image& next);

}  // namespace rvz::test
