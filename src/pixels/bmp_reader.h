#pragma once

#include <span>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz {

// Decodes an uncompressed Windows bitmap (1, 4 or 8 bits with a colour
// table; 16, 24 or 32 bits, with bit fields or without), keeping only its
// top-left `visible` part. Throws DecodeFailure with a short reason for any
// other bitmap or pixel data the file does not hold.
Image readBmp(std::span<const unsigned char> file, Size visible);

}  // namespace rvz
