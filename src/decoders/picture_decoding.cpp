#include <new>
#include <optional>
#include <string>

#include "common/failures.h"
#include "decoders/picture_decoders.h"
#include "pixels/bmp_reader.h"
#include "pixels/picture_format.h"

namespace rvz {

Image decodePicture(PictureInput& file, Size visible, int maxSide) {
  PictureReader reader(file);
  const PictureFormat format = checkedPictureFormat(reader.head(), maxSide, reader.headIsWholeFile());
  // Even within the limits a picture can be more than the machine has
  // left; that is one more picture that cannot be shown, not a reason to
  // stop.
  try {
    switch (format) {
      case PictureFormat::Jpeg:
        return decodeJpeg(reader, visible, maxSide);
      case PictureFormat::Png:
        return decodePng(reader, visible, maxSide);
      case PictureFormat::Gif:
        return decodeGif(reader, visible, maxSide);
      case PictureFormat::WebP:
        return decodeWebp(reader, visible, maxSide);
      case PictureFormat::Bmp:
        break;
    }
    return readBmp(reader, visible);
  } catch (const std::bad_alloc&) {
    const std::optional<PictureSize> declared = declaredPictureSize(reader.head());
    if (!declared) throw DecodeFailure("not enough memory");
    throw DecodeFailure("not enough memory for " + std::to_string(declared->width) + " x " +
                        std::to_string(declared->height) + " pixels");
  }
}

}  // namespace rvz
