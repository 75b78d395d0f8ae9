#pragma once

#include <optional>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz::test {

// The width x height pixels of `image` from (x, y); the part outside it is black.
Image crop(const Image& image, int x, int y, int width, int height);

// The smallest rectangle around every pixel that differs from `background`.
std::optional<Rect> inkBounds(const Image& image, Pixel background);

// True when every pixel of `image` is `color` (false for an empty image).
bool uniform(const Image& image, Pixel color);

}  // namespace rvz::test
