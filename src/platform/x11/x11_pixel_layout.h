#pragma once

#include <X11/Xlib.h>

#include <bit>
#include <cstdint>

#include "pixels/image.h"

namespace rvz {

// Where one 8-bit channel of ours lies in the visual's pixel values.
struct VisualChannel {
  int shift = 0;
  int bits = 0;

  explicit VisualChannel(unsigned long mask) : shift(std::countr_zero(mask)), bits(std::popcount(mask)) {}

  unsigned long place(std::uint32_t value) const {
    const std::uint32_t scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return static_cast<unsigned long>(scaled) << shift;
  }
};

// Our 0x00RRGGBB in the window visual's pixel values.
class PixelLayout {
 public:
  explicit PixelLayout(const Visual& visual)
      : red_(visual.red_mask), green_(visual.green_mask), blue_(visual.blue_mask) {}

  unsigned long operator()(Pixel p) const {
    return red_.place((p >> 16) & 0xFF) | green_.place((p >> 8) & 0xFF) | blue_.place(p & 0xFF);
  }

  // Whether rows of ours can be copied into `image` as they are: the usual
  // 24-bit visual in 32-bit pixels of this machine's byte order.
  static bool sameAsOurs(const XImage& image) {
    constexpr int kNativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.bits_per_pixel == 32 && image.byte_order == kNativeOrder && image.red_mask == 0xFF0000 &&
           image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
  }

 private:
  VisualChannel red_;
  VisualChannel green_;
  VisualChannel blue_;
};

}  // namespace rvz
