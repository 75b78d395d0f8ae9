#pragma once

#include <cstdint>
#include <span>

#include "pixels/image.h"

namespace rvz {

// A picture kept in the program as runs of equal pixels, left to right and
// top to bottom: each run is a count (1 to 255), then red, green and blue.
struct RunLengthPicture {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> runs;
};

// The picture's pixels; throws PlatformFailure when its runs do not fill it
// exactly.
Image unpack(const RunLengthPicture& picture);

}  // namespace rvz
