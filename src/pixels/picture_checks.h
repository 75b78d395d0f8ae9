#pragma once

// What every picture loader checks and does, whichever decoder it hands a
// file to.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/geometry.h"
#include "pixels/image.h"
#include "pixels/picture_format.h"

namespace rvz {

// The format a file's first bytes `head` announce, once the size its
// headers declare is within `maxSide` on a side; throws DecodeFailure with a
// short reason otherwise. `whole` tells whether `head` is the whole file.
PictureFormat checkedPictureFormat(std::span<const unsigned char> head, int maxSide, bool whole);

// Throws DecodeFailure unless width and height are 1 to `maxSide`.
void checkPictureSide(std::int64_t width, std::int64_t height, int maxSide);

// The part of a width x height picture that `visible` keeps.
Size keptPart(std::int64_t width, std::int64_t height, Size visible);

// The failure a loader reports for the picture at `path`.
[[noreturn]] void undecodablePicture(const std::string& path, const std::string& reason);

// Zeroes the top byte of `count` pixels, which decoders fill with 0xFF or
// alpha and pictures keep 0 so that equal colours are equal pixels. Eight at
// a time, a loop the compiler turns into vector instructions at any
// optimisation.
inline void clearPadding(Pixel* pixels, std::size_t count) {
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    for (std::size_t i = 0; i < 8; ++i) pixels[at + i] &= 0x00FFFFFFu;
  }
  for (; at < count; ++at) pixels[at] &= 0x00FFFFFFu;
}

}  // namespace rvz
