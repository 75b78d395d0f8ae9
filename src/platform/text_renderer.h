#pragma once

#include <string>
#include <string_view>

#include "common/geometry.h"
#include "pixels/image.h"

namespace rvz {

// A font family, bold or not, and its em height in pixels.
struct FontRequest {
  std::string family;
  bool bold = false;
  int pixelSize = 0;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;

  // Draws `text` left-aligned from the top-left corner of `box`, wrapped at
  // word boundaries to the box's width and cut off at its edges, blending
  // the glyphs over what `target` already holds. Uses the installed font
  // closest to the request; draws nothing when no font can be opened.
  virtual void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font,
                        Pixel colour) = 0;
};

}  // namespace rvz
