// The Linux backend's WebP decoder on any bytes.

#include "fuzz_picture.h"
#include "platform/linux/linux_picture_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rvz::fuzz::decodeChecked(data, size, [](rvz::PictureBytes file, rvz::Size visible) {
    return rvz::decodeWebp(file, visible, rvz::fuzz::kMaxSide);
  });
}
