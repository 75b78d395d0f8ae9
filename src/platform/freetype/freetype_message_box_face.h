#pragma once

#include <string_view>

#include "common/geometry.h"
#include "pixels/image.h"
#include "platform/freetype/freetype_text_renderer.h"

namespace rvz {

// The message box's client area as it is drawn: the stop icon, the text
// beside it and one OK button below, and where that button lies.
struct MessageBoxFace {
  Image pixels;
  Rect okButton;
};

// The face of a box telling `text`, in the splash's font family, as large as
// the wrapped text needs and small enough that the box, with a window
// manager's frame, fits on a monitor of the size `monitor`.
MessageBoxFace drawMessageBoxFace(std::string_view text, FreetypeTextRenderer& renderer, Size monitor);

// The critical-message icon: a red disc with a white cross, `side` pixels
// square, its edges smoothed over `background`.
Image stopIcon(int side, Pixel background);

}  // namespace rvz
