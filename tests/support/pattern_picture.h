#pragma once

#include <cstdint>

#include "pixels/image.h"

namespace rvz::test {

// A picture whose every pixel differs from its neighbours, so that a shift
// or a swap of rows or channels shows.
inline Image patternPicture(int width, int height) {
  Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.set(x, y,
                  rgb(static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(y * 53 + 7),
                      static_cast<std::uint8_t>(x * 5 + y * 91 + 3)));
    }
  }
  return picture;
}

}  // namespace rvz::test
