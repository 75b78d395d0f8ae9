// The WebP decoder of both backends on any bytes.

#include "decoders/picture_decoders.h"
#include "fuzz_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rvz::fuzz::decodeChecked(data, size, [](rvz::PictureInput& file, rvz::Size visible) {
    rvz::PictureReader reader(file);
    return rvz::decodeWebp(reader, visible, rvz::fuzz::kMaxSide);
  });
}
