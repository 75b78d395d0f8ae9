#include "pixels/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/failures.h"

namespace rvz {

Image::Image(int width, int height, Pixel fill) : width_(width), height_(height) {
  if (width < 0 || height < 0) throw PlatformFailure("Invalid picture size");
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

Image topLeftPart(Image image, int width, int height) {
  const int w = std::clamp(width, 0, image.width());
  const int h = std::clamp(height, 0, image.height());
  if (w == image.width() && h == image.height()) return image;
  Image part(w, h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(part.row(y), image.row(y), static_cast<std::size_t>(w) * sizeof(Pixel));
  }
  return part;
}

}  // namespace rvz
