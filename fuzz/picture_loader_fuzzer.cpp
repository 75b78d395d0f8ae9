// The picture loader's whole path on an in-memory file: detection, the
// declared size's check and the decoder of the detected format.

#include "decoders/picture_decoders.h"
#include "fuzz_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rvz::fuzz::decodeChecked(data, size, [](rvz::PictureInput& file, rvz::Size visible) {
    return rvz::decodePicture(file, visible, rvz::fuzz::kMaxSide);
  });
}
