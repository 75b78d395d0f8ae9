/*
 * Fills a new picture with one pixel value.
 */
#include "platform/image.h"

#include "common/failures.h"

namespace rvz {

Image::Image(int width, int height, Pixel fill) : width_(width), height_(height) {
  // A negative side would become a huge count in the casts below.
  if (width < 0 || height < 0) throw PlatformFailure("Invalid picture size");
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

}  // namespace rvz
