#pragma once

#include <string_view>

#include "platform/text_renderer.h"

namespace rvz {

// Text with GDI: DrawTextW into a 32-bit DIB section, greyscale antialiased,
// whose coverage then blends the text colour over the target's pixels.
class GdiTextRenderer : public TextRenderer {
 public:
  void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font,
                Pixel colour) override;
};

}  // namespace rvz
