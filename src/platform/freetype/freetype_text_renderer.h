#pragma once

#include <memory>

#include "platform/text_renderer.h"

namespace rvz {

// What becomes of a word wider than the line it is wrapped to.
enum class LongWords {
  // It stands on a line of its own, cut off at the box's edge.
  StandAlone,
  // It is broken between its characters over as many lines as it needs.
  Broken,
};

// Text on FreeType with the font fontconfig picks for the request.
class FreetypeTextRenderer : public TextRenderer {
 public:
  FreetypeTextRenderer();
  ~FreetypeTextRenderer() override;
  FreetypeTextRenderer(const FreetypeTextRenderer&) = delete;
  FreetypeTextRenderer& operator=(const FreetypeTextRenderer&) = delete;

  void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font,
                Pixel colour) override;
  // drawText, with words wider than the box treated as `longWords` says.
  void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font, Pixel colour,
                LongWords longWords);

  // The size drawText's lines take for `text` wrapped at `wrapWidth`: the
  // widest line's advance by the lines' height; empty when no font can be
  // opened.
  Size measureText(std::string_view text, const FontRequest& font, int wrapWidth,
                   LongWords longWords = LongWords::StandAlone) const;

 private:
  struct Library;
  std::unique_ptr<Library> library_;  // null when FreeType cannot start
};

}  // namespace rvz
