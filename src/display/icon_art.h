#pragma once

#include "pixels/run_length_picture.h"

namespace rvz {

// The program's icon at the two sizes a desktop picks from: a screen on its
// stand with a new picture sliding down (drawn by tools/make_icon.py, the
// Windows icon's artwork; written here by tools/make_icon_art.py).
extern const RunLengthPicture kIcon16Picture;
extern const RunLengthPicture kIcon32Picture;

}  // namespace rvz
