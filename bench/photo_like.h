#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "pixels/image.h"

namespace rvz {

// Something like a photograph: smooth gradients with noise on top, which
// neither compresses away nor is pure noise.
inline Image photoLike(int width, int height) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> noise(-12, 12);
  Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto channel = [&](int base) {
        return static_cast<std::uint8_t>(std::clamp(base + noise(random), 0, 255));
      };
      picture.set(x, y,
                  rgb(channel(x * 255 / width), channel(y * 255 / height),
                      channel((x + y) * 127 / (width + height) + 64)));
    }
  }
  return picture;
}

}  // namespace rvz
