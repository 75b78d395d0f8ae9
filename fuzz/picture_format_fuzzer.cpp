// Format detection and the declared size from any bytes: nothing is read
// past the end, and only a detected format declares a size.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "pixels/picture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> file(data, size);
  const auto format = rvz::detectPictureFormat(file);
  const auto declared = rvz::declaredPictureSize(file);
  if (declared && !format) std::abort();
  return 0;
}
