#pragma once

// The Linux backend's decoder for each picture format, behind the one
// loader that chooses between them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz {

using PictureBytes = std::span<const unsigned char>;

// Each decodes a whole file of its format, keeping only the top-left
// `visible` part, and throws DecodeFailure with a short reason for anything
// its library reports (warnings included) or a side over `maxSide` pixels.
Image decodeJpeg(PictureBytes file, Size visible, int maxSide);
Image decodePng(PictureBytes file, Size visible, int maxSide);
Image decodeGif(PictureBytes file, Size visible, int maxSide);
Image decodeWebp(PictureBytes file, Size visible, int maxSide);

// Hands the file to the decoder of the format its first bytes announce,
// once the size its headers declare is within `maxSide` on a side. Throws
// DecodeFailure with a short reason.
Image decodePicture(PictureBytes file, Size visible, int maxSide);

// Throws DecodeFailure unless width and height are 1 to `maxSide`.
void checkPictureSide(std::int64_t width, std::int64_t height, int maxSide);

// The part of a width x height picture that `visible` keeps.
Size keptPart(std::int64_t width, std::int64_t height, Size visible);

// Zeroes the top byte of `count` pixels, which decoders fill with 0xFF and
// pictures keep 0 so that equal colours are equal pixels. Eight at a time,
// a loop the compiler turns into vector instructions at any optimisation.
inline void clearPadding(Pixel* pixels, std::size_t count) {
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    for (std::size_t i = 0; i < 8; ++i) pixels[at + i] &= 0x00FFFFFFu;
  }
  for (; at < count; ++at) pixels[at] &= 0x00FFFFFFu;
}

}  // namespace rvz
