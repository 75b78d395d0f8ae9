#pragma once

#include "common/geometry.h"
#include "pixels/image.h"
#include "pixels/picture_input.h"

namespace rvz {

// Decodes an uncompressed Windows bitmap (1, 4 or 8 bits with a colour
// table; 16, 24 or 32 bits, with bit fields or without), keeping only its
// top-left `visible` part. Throws DecodeFailure with a short reason for any
// other bitmap or pixel data the file does not hold. Its headers and colour
// table are read from the file's head; of its rows only the kept ones.
Image readBmp(PictureReader& file, Size visible);

}  // namespace rvz
