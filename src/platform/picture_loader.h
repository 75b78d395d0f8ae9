#pragma once

#include <string>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz {

class PictureLoader {
 public:
  virtual ~PictureLoader() = default;

  // Decodes a picture file at its own pixel size, keeping at most its
  // top-left `visible` part. Throws DecodeFailure for a file that cannot be
  // decoded, is truncated or corrupt, or is over the limits; std::bad_alloc
  // may come through when the machine runs short of memory.
  virtual Image loadPicture(const std::string& path, Size visible) = 0;
};

}  // namespace rvz
