#pragma once

#include "platform/text_renderer.h"

namespace rvz {

// Text on SDL2_ttf with the font fontconfig picks for the request.
class TtfTextRenderer : public TextRenderer {
 public:
  void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font,
                Pixel colour) override;
};

}  // namespace rvz
