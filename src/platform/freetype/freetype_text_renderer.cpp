#include "platform/freetype/freetype_text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pixels/blend.h"

namespace rvz {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

struct FaceDeleter {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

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
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, wanted.get(), &result));
  if (!match) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
    return std::nullopt;
  }
  FontFile found{reinterpret_cast<const char*>(file), 0};
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
  return found;
}

// The next code point of UTF-8 `text` from `at`, which it moves past; a
// byte that starts no valid sequence stands for the replacement character.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    value = lead & 0x07;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < more; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return value;
}

// One font at one pixel size, and the lines it lays text out in.
class SizedFace {
 public:
  SizedFace(FacePtr face) : face_(std::move(face)) {}

  int lineHeight() const { return static_cast<int>((face_->size->metrics.height + 63) >> 6); }
  int ascent() const { return static_cast<int>((face_->size->metrics.ascender + 63) >> 6); }

  // The pen's advance over `c` in whole pixels.
  int advance(char32_t c) const {
    if (FT_Load_Char(face_.get(), c, FT_LOAD_DEFAULT) != 0) return 0;
    return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
  }

  int width(const std::u32string& line) const {
    int sum = 0;
    for (const char32_t c : line) sum += advance(c);
    return sum;
  }

  // `text` in lines no wider than `wrapWidth`, broken at blanks and line
  // feeds; a word wider than a line stands on a line of its own, or is
  // broken between its characters where `longWords` says so.
  std::vector<std::u32string> wrap(std::string_view text, int wrapWidth, LongWords longWords) const {
    std::vector<std::u32string> lines(1);
    int lineWidth = 0;
    std::u32string word;
    const int blank = advance(U' ');
    const auto breakWord = [&] {
      if (!lines.back().empty()) lines.emplace_back();
      lineWidth = 0;
      for (const char32_t c : word) {
        const int step = advance(c);
        if (!lines.back().empty() && lineWidth + step > wrapWidth) {
          lines.emplace_back();
          lineWidth = 0;
        }
        lines.back() += c;
        lineWidth += step;
      }
      word.clear();
    };
    const auto placeWord = [&] {
      if (word.empty()) return;
      const int wordWidth = width(word);
      if (longWords == LongWords::Broken && wordWidth > wrapWidth) {
        breakWord();
        return;
      }
      if (lines.back().empty()) {
        lineWidth = wordWidth;
      } else if (lineWidth + blank + wordWidth > wrapWidth) {
        lines.emplace_back();
        lineWidth = wordWidth;
      } else {
        lines.back() += U' ';
        lineWidth += blank + wordWidth;
      }
      lines.back() += word;
      word.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
      const char32_t c = nextCodePoint(text, at);
      if (c == U' ') {
        placeWord();
      } else if (c == U'\n') {
        placeWord();
        lines.emplace_back();
        lineWidth = 0;
      } else if (c != U'\r') {
        word += c;
      }
    }
    placeWord();
    return lines;
  }

  // Blends `line` in `colour` over `target` with its baseline at row
  // `baseline`, from column `left`, inside `clip`.
  void draw(Image& target, const std::u32string& line, int left, int baseline, const Rect& clip,
            Pixel colour) const {
    int pen = left;
    for (const char32_t c : line) {
      if (FT_Load_Char(face_.get(), c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face_->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const int x0 = pen + glyph->bitmap_left;
        const int y0 = baseline - glyph->bitmap_top;
        const int top = std::max(y0, clip.y);
        const int bottom = std::min(y0 + static_cast<int>(bitmap.rows), clip.y + clip.height);
        const int from = std::max(x0, clip.x);
        const int to = std::min(x0 + static_cast<int>(bitmap.width), clip.x + clip.width);
        for (int y = top; y < bottom; ++y) {
          const unsigned char* coverage = bitmap.buffer + static_cast<std::ptrdiff_t>(y - y0) * bitmap.pitch;
          Pixel* row = target.row(y);
          for (int x = from; x < to; ++x) {
            const Pixel alpha = coverage[x - x0];
            if (alpha != 0) row[x] = blendOver(colour, row[x], alpha);
          }
        }
      }
      pen += static_cast<int>((glyph->advance.x + 32) >> 6);
    }
  }

 private:
  FacePtr face_;
};

}  // namespace

struct FreetypeTextRenderer::Library {
  FT_Library library = nullptr;
  ~Library() { FT_Done_FreeType(library); }

  // The installed font closest to `request`, or the desktop's sans-serif
  // one; nullopt when none opens.
  std::optional<SizedFace> open(const FontRequest& request) const {
    if (request.pixelSize <= 0) return std::nullopt;
    const std::string style = request.bold ? ":bold" : "";
    const std::array<std::string, 2> patterns{request.family + style, "sans-serif" + style};
    for (const std::string& pattern : patterns) {
      const auto file = matchFont(pattern);
      if (!file) continue;
      FT_Face opened = nullptr;
      if (FT_New_Face(library, file->path.c_str(), file->index, &opened) != 0) continue;
      FacePtr face(opened);
      if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(request.pixelSize)) != 0) continue;
      return SizedFace(std::move(face));
    }
    return std::nullopt;
  }
};

FreetypeTextRenderer::FreetypeTextRenderer() {
  auto library = std::make_unique<Library>();
  if (FT_Init_FreeType(&library->library) == 0) library_ = std::move(library);
}

FreetypeTextRenderer::~FreetypeTextRenderer() = default;

Size FreetypeTextRenderer::measureText(std::string_view text, const FontRequest& request, int wrapWidth,
                                       LongWords longWords) const {
  if (!library_ || text.empty() || wrapWidth <= 0) return {0, 0};
  const auto face = library_->open(request);
  if (!face) return {0, 0};
  const auto lines = face->wrap(text, wrapWidth, longWords);
  int widest = 0;
  for (const auto& line : lines) widest = std::max(widest, face->width(line));
  return {widest, face->lineHeight() * static_cast<int>(lines.size())};
}

void FreetypeTextRenderer::drawText(Image& target, Rect box, std::string_view text,
                                    const FontRequest& request, Pixel colour) {
  drawText(target, box, text, request, colour, LongWords::StandAlone);
}

void FreetypeTextRenderer::drawText(Image& target, Rect box, std::string_view text,
                                    const FontRequest& request, Pixel colour, LongWords longWords) {
  if (!library_ || text.empty() || box.width <= 0 || box.height <= 0) return;
  const auto face = library_->open(request);
  if (!face) return;
  // The box cut off at the target's edges.
  const int left = std::max(box.x, 0);
  const int top = std::max(box.y, 0);
  const Rect clip{left, top, std::min(box.x + box.width, target.width()) - left,
                  std::min(box.y + box.height, target.height()) - top};
  if (clip.width <= 0 || clip.height <= 0) return;
  int lineTop = box.y;
  for (const auto& line : face->wrap(text, box.width, longWords)) {
    if (lineTop >= clip.y + clip.height) break;
    face->draw(target, line, box.x, lineTop + face->ascent(), clip, colour);
    lineTop += face->lineHeight();
  }
}

}  // namespace rvz
