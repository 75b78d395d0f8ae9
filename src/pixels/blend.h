#pragma once

#include <cstdint>

#include "pixels/image.h"

namespace rvz {

// `colour` laid over `under` with `alpha` coverage (0 to 255), each channel
// rounded to the nearest value.
constexpr Pixel blendOver(Pixel colour, Pixel under, Pixel alpha) {
  const auto channel = [&](int shift) {
    const Pixel a = (colour >> shift) & 0xFF;
    const Pixel b = (under >> shift) & 0xFF;
    return static_cast<std::uint8_t>((a * alpha + b * (255 - alpha) + 127) / 255);
  };
  return rgb(channel(16), channel(8), channel(0));
}

}  // namespace rvz
