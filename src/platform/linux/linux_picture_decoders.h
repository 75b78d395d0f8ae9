#pragma once

// The Linux backend's decoder for each picture format, behind the one
// loader that chooses between them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/geometry.h"
#include "pixels/image.h"
#include "pixels/picture_checks.h"

namespace rvz {

using PictureBytes = std::span<const unsigned char>;

// Each decodes a whole file of its format, keeping only the top-left
// `visible` part, and throws DecodeFailure with a short reason for anything
// its library reports (warnings included) or a side over `maxSide` pixels.
Image decodeJpeg(PictureBytes file, Size visible, int maxSide);
Image decodePng(PictureBytes file, Size visible, int maxSide);
Image decodeGif(PictureBytes file, Size visible, int maxSide);
Image decodeWebp(PictureBytes file, Size visible, int maxSide);

// Hands the file to the decoder of the format its first bytes announce,
// once the size its headers declare is within `maxSide` on a side. Throws
// DecodeFailure with a short reason.
Image decodePicture(PictureBytes file, Size visible, int maxSide);

}  // namespace rvz
