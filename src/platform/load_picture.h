#pragma once

#include <string>

#include "platform/image.h"

namespace rvz {

// Decodes a picture file at its own pixel size; "" gives the empty picture.
// Throws DecodeFailure for a file that cannot be decoded, is truncated or
// corrupt, or is over the size limit on either side.
Image LoadPicture(const std::string& path);

constexpr int kMaxPictureSide = 16384;

}  // namespace rvz
