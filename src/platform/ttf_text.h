#pragma once

#include <string>

#include "platform/image.h"

namespace rvz {

// A rectangle in pixels: left, top, width, height.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A font as fontconfig names it ("Arial:bold") and its em height in pixels.
struct FontRequest {
  std::string pattern;
  int pixelSize = 0;
};

// Draws `text` left-aligned from the top-left corner of `box`, wrapped at word
// boundaries to the box's width and cut off at its edges, blending the glyphs
// over what `target` already holds. Uses the installed font closest to the
// request; draws nothing when no font at all can be opened.
void drawText(Image& target, Rect box, const std::string& text, const FontRequest& font, Pixel colour);

}  // namespace rvz
