#pragma once

// What every picture harness checks of a decoder's answer to any bytes: a
// picture no larger than the part asked for, or a DecodeFailure.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/failures.h"
#include "common/geometry.h"
#include "pixels/image.h"
#include "pixels/picture_input.h"

namespace rvz::fuzz {

// Smaller than some inputs' pictures and larger than others', so both
// the cut and the whole picture are tried.
constexpr Size kVisible{200, 150};

// Far below the program's limit, so that one input costs little time and
// memory; the limit's own checks are the same code.
constexpr int kMaxSide = 2048;

template <typename Decode>
int decodeChecked(const std::uint8_t* data, std::size_t size, Decode decode) {
  try {
    MemoryInput file(std::span<const unsigned char>(data, size));
    const Image picture = decode(file, kVisible);
    if (picture.width() > kVisible.width || picture.height() > kVisible.height) std::abort();
  } catch (const DecodeFailure&) {
  }
  return 0;
}

}  // namespace rvz::fuzz
