#include "platform/windows/gdi_text_renderer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "pixels/blend.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

struct DeleteGdiObject {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, DeleteGdiObject>;

struct DeleteDc {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc>;

// An object selected into a DC, put back out before either is deleted.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selection() { SelectObject(dc_, previous_); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace

void GdiTextRenderer::drawText(Image& target, Rect box, std::string_view text, const FontRequest& request,
                               Pixel colour) {
  // Only the part of the box inside the target is drawn, so the glyph
  // buffer is never larger than the target however large the box.
  const int left = std::max(box.x, 0);
  const int top = std::max(box.y, 0);
  const int right = std::min(box.x + std::max(box.width, 0), target.width());
  const int bottom = std::min(box.y + std::max(box.height, 0), target.height());
  const std::wstring wide = toWide(text);
  if (wide.empty() || right <= left || bottom <= top || wide.size() > std::numeric_limits<int>::max()) return;
  const int width = right - left;
  const int height = bottom - top;

  const MemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const GdiObject bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Greyscale antialiasing, not ClearType: white on black then gives the
  // coverage in every channel.
  const GdiObject font(CreateFontW(-request.pixelSize, 0, 0, 0, request.bold ? FW_BOLD : FW_NORMAL, FALSE,
                                   FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                   toWide(request.family).c_str()));
  if (!bitmap || !font || bits == nullptr) return;
  auto* const coverage = static_cast<std::uint32_t*>(bits);
  std::memset(coverage, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);

  {
    const Selection withBitmap(dc.get(), bitmap.get());
    const Selection withFont(dc.get(), font.get());
    SetTextColor(dc.get(), RGB(255, 255, 255));
    SetBkMode(dc.get(), TRANSPARENT);
    // The whole box in the buffer's coordinates: the wrapping width is the
    // box's; what lies outside the buffer is cut off.
    RECT area{box.x - left, box.y - top, box.x - left + box.width, box.y - top + box.height};
    DrawTextW(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &area,
              DT_WORDBREAK | DT_LEFT | DT_TOP | DT_NOPREFIX);
    GdiFlush();
  }

  for (int y = 0; y < height; ++y) {
    const std::uint32_t* source = coverage + static_cast<std::ptrdiff_t>(y) * width;
    Pixel* row = target.row(top + y) + left;
    for (int x = 0; x < width; ++x) {
      const Pixel alpha = (source[x] >> 8) & 0xFF;  // green: any channel holds the coverage
      if (alpha == 0) continue;
      row[x] = blendOver(colour, row[x], alpha);
    }
  }
}

}  // namespace rvz
