#pragma once

#include "pixels/run_length_picture.h"

namespace rvz {

// The splash window's two pictures (drawn by tools/make_splash_art.py).
extern const RunLengthPicture kImage1Picture;
extern const RunLengthPicture kImage3Picture;

}  // namespace rvz
