#pragma once

#include <optional>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz::test {

// The splash window's client area exactly as the program draws it.
Image drawnSplash();

// The width x height pixels of `image` from (x, y); the part outside it is black.
Image crop(const Image& image, int x, int y, int width, int height);

// The smallest rectangle around every pixel that differs from `background`.
std::optional<Rect> inkBounds(const Image& image, Pixel background);

// The left edge (751 or 752 on a 1920 x 1080 screen) at which the screen
// shows the drawn splash with its top at 377, if it does.
std::optional<int> splashLeft(const Image& screen);

// r when `frame` shows `next` moved up by r rows (0 < r < height) over the
// last r rows of `previous`: a frame in the middle of a slide.
std::optional<int> slideOffset(const Image& frame, const Image& previous, const Image& next);

}  // namespace rvz::test
