/*
 * Draws and measures wrapped text by rendering it to a temporary SDL surface. A font request
 * becomes a fontconfig pattern, the pattern a font file, and the file an SDL_ttf font that lives
 * for one call. Measuring and drawing share that path, so for the same text, font and width they
 * agree on the size. Drawing then blends the surface into the target, cut to the box; where no
 * surface comes back, nothing is drawn and the size is zero.
 */
#include "platform/linux/ttf_text_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "pixels/blend.h"

namespace rvz {
namespace {

// SDL_ttf counts its initialisations, so each user holds one for as long as
// it draws.
class TtfLibrary {
 public:
  TtfLibrary() : ok_(TTF_Init() == 0) {}
  ~TtfLibrary() {
    // Only a successful TTF_Init is paired with a TTF_Quit, which keeps the library's count
    // balanced for other holders.
    if (ok_) TTF_Quit();
  }
  TtfLibrary(const TtfLibrary&) = delete;
  TtfLibrary& operator=(const TtfLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontDeleter {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct FontFile {
  std::string path;
  int index = 0;
};

// The file fontconfig picks for a pattern, after its aliases (Arial to its
// metric twin, for one) have been applied.
std::optional<FontFile> matchFont(const std::string& pattern) {
  if (FcInit() == FcFalse) return std::nullopt;
  PatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
  if (!wanted) return std::nullopt;
  // Both substitutions must come before the match: FcFontMatch expects a pattern with the
  // configuration's rules and the defaults already applied.
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, wanted.get(), &result));
  if (!match) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
    return std::nullopt;
  }
  // The string belongs to the matched pattern, so it is copied before that pattern is destroyed on
  // return.
  FontFile found{reinterpret_cast<const char*>(file), 0};
  // Picks the face within a collection file; without an index in the pattern it stays 0, the first
  // face.
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
  return found;
}

// SDL_ttf measures in points at 72 dpi, so a point size equal to the pixel
// size gives that em height in pixels.
FontPtr openFont(const FontRequest& request) {
  const std::string style = request.bold ? ":bold" : "";
  // A bold Arial request tries "Arial:bold", then "sans-serif:bold"; the second serves when the
  // first finds no file or its file does not open.
  const std::array<std::string, 2> patterns{request.family + style, "sans-serif" + style};
  for (const std::string& pattern : patterns) {
    const auto file = matchFont(pattern);
    if (!file) continue;
    FontPtr font(TTF_OpenFontIndex(file->path.c_str(), request.pixelSize, file->index));
    if (font) return font;
  }
  return nullptr;
}

// `text` rendered in `colour`, wrapped at `wrapWidth`; null when no font
// can be opened.
SurfacePtr renderWrapped(std::string_view text, const FontRequest& request, Pixel colour, int wrapWidth) {
  // A negative width would become a huge one in the cast to Uint32 below.
  if (text.empty() || wrapWidth <= 0) return nullptr;
  // Declared before the font so that it is destroyed after it: the font must be closed while the
  // library is still up.
  const TtfLibrary ttf;
  if (!ttf.ok()) return nullptr;
  const FontPtr font = openFont(request);
  if (!font) return nullptr;
  // Each cast keeps the low eight bits, so 0x123456 gives red 0x12, green 0x34 and blue 0x56.
  const SDL_Color fg{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                     static_cast<Uint8>(colour), 255};
  return SurfacePtr(TTF_RenderUTF8_Blended_Wrapped(font.get(), std::string(text).c_str(), fg,
                                                   static_cast<Uint32>(wrapWidth)));
}

}  // namespace

Size TtfTextRenderer::measureText(std::string_view text, const FontRequest& request, int wrapWidth) {
  const SurfacePtr rendered = renderWrapped(text, request, kBlack, wrapWidth);
  if (!rendered) return {0, 0};
  return {rendered->w, rendered->h};
}

void TtfTextRenderer::drawText(Image& target, Rect box, std::string_view text, const FontRequest& request,
                               Pixel colour) {
  if (box.height <= 0) return;
  const SurfacePtr rendered = renderWrapped(text, request, colour, box.width);
  if (!rendered) return;
  // Gives one 32-bit value per pixel with alpha in the top byte, as the loop below reads it.
  const SurfacePtr glyphs(SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!glyphs) return;

  // The box cut off at the target's edges.
  const int left = std::max(box.x, 0);
  const int top = std::max(box.y, 0);
  // With box.x -5, width 100, glyphs 60 wide and a target 40 wide, left is 0 and right is min(95,
  // 55, 40) = 40; reading then starts at glyph column 5.
  const int right = std::min({box.x + box.width, box.x + glyphs->w, target.width()});
  const int bottom = std::min({box.y + box.height, box.y + glyphs->h, target.height()});
  const auto* base = static_cast<const std::uint8_t*>(glyphs->pixels);
  for (int y = top; y < bottom; ++y) {
    // The pitch counts bytes and may include padding, so rows are stepped on a byte pointer.
    const auto* source =
        reinterpret_cast<const Uint32*>(base + static_cast<std::ptrdiff_t>(y - box.y) * glyphs->pitch);
    Pixel* row = target.row(y);
    for (int x = left; x < right; ++x) {
      const Uint32 argb = source[x - box.x];
      const Pixel alpha = argb >> 24;
      if (alpha == 0) continue;
      row[x] = blendOver(argb, row[x], alpha);
    }
  }
}

}  // namespace rvz
