#pragma once

#include "platform/text_renderer.h"

namespace rvz {

// Text on SDL2_ttf with the font fontconfig picks for the request.
class TtfTextRenderer : public TextRenderer {
 public:
  void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font,
                Pixel colour) override;

  // The size drawText's ink box takes for `text` wrapped at `wrapWidth`;
  // empty when no font can be opened.
  Size measureText(std::string_view text, const FontRequest& font, int wrapWidth);
};

}  // namespace rvz
