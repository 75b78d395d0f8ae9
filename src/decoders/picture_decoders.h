#pragma once

// The decoder for each picture format, on both homes, behind the one call
// that chooses between them.

#include "common/geometry.h"
#include "pixels/image.h"
#include "pixels/picture_checks.h"
#include "pixels/picture_input.h"

namespace rvz {

// Each decodes a file of its format from the reader's position (its
// start), keeping only the top-left `visible` part, and throws
// DecodeFailure with a short reason for anything its library reports
// (warnings included), a side over `maxSide` pixels or a file that would
// cost more memory than a picture is allowed.
Image decodeJpeg(PictureReader& file, Size visible, int maxSide);
Image decodePng(PictureReader& file, Size visible, int maxSide);
Image decodeGif(PictureReader& file, Size visible, int maxSide);
Image decodeWebp(PictureReader& file, Size visible, int maxSide);

// Hands the file to the decoder of the format its first bytes announce,
// once the size its headers declare is within `maxSide` on a side. Throws
// DecodeFailure with a short reason.
Image decodePicture(PictureInput& file, Size visible, int maxSide);

}  // namespace rvz
