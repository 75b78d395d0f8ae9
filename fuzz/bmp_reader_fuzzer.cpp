// Our own bitmap reader on any bytes.

#include "fuzz_picture.h"
#include "pixels/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rvz::fuzz::decodeChecked(data, size, [](rvz::PictureInput& file, rvz::Size visible) {
    rvz::PictureReader reader(file);
    return rvz::readBmp(reader, visible);
  });
}
