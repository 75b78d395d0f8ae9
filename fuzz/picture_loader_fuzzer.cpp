// The Linux loader's whole path on an in-memory file: detection, the
// declared size's check and the decoder of the detected format.

#include "fuzz_picture.h"
#include "platform/linux/linux_picture_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rvz::fuzz::decodeChecked(data, size, [](rvz::PictureBytes file, rvz::Size visible) {
    return rvz::decodePicture(file, visible, rvz::fuzz::kMaxSide);
  });
}
