#include "startup/splash_window.h"

#include <algorithm>
#include <array>

#include "common/twips.h"
#include "pixels/rect_copy.h"
#include "startup/splash_art.h"

namespace rvz {
namespace {

constexpr int kLineWidth = 5;

struct TwipsRect {
  int left, top, width, height;
  Rect pixels() const {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
  }
};

struct TwipsLine {
  int x1, y1, x2, y2;
};

struct Label {
  TwipsRect place;
  const char* text;
  FontRequest font;
};

// Back to front, as the window stacks its elements.
constexpr std::array<TwipsLine, 4> kLines{{
    {0, 0, 6240, 0},          // Line1
    {120, 4860, 6360, 4860},  // Line2
    {0, 60, 0, 3480},         // Line3
    {6240, 0, 6240, 4800},    // Line4
}};
constexpr TwipsRect kImage3Place{0, 0, 2385, 4890};
constexpr TwipsRect kImage1Place{3900, 2640, 2130, 1785};
const std::array<Label, 2> kLabels{{
    {{3240, 900, 2835, 615}, "Morvelto Ruvuzavizer", {"Arial", true, 19}},
    {{4560, 1320, 1395, 375}, "Version 2.0", {"Arial", true, 16}},
}};

// A solid line of the line width centred on its points; the window's lines
// are all horizontal or vertical, so it is a filled rectangle.
void drawLine(Image& canvas, const TwipsLine& line, Pixel colour) {
  const int half = kLineWidth / 2;
  const int left = twipsToPixels(std::min(line.x1, line.x2)) - half;
  const int top = twipsToPixels(std::min(line.y1, line.y2)) - half;
  const int right = twipsToPixels(std::max(line.x1, line.x2)) + half + 1;
  const int bottom = twipsToPixels(std::max(line.y1, line.y2)) + half + 1;
  const Image ink(right - left, bottom - top, colour);
  copyRect(canvas.row(0), canvas.size(), left, top, ink.width(), ink.height(), ink);
}

// Pictures are shown at their own size from the top-left of their place.
void drawPicture(Image& canvas, const TwipsRect& place, const RunLengthPicture& art) {
  const Image picture = unpack(art);
  const Rect at = place.pixels();
  copyRect(canvas.row(0), canvas.size(), at.x, at.y, picture.width(), picture.height(), picture);
}

// The whole client area is drawn here, on the window's background, and goes
// to the window in one copy.
void drawSplash(Window& window, Pixel background, WindowSystem& windows, TextRenderer& text) {
  const Size client = window.clientSize();
  Image canvas(client.width, client.height, background);
  if (canvas.empty()) return;
  const Pixel lineColour = windows.systemColour(SystemColour::WindowText);
  for (const TwipsLine& line : kLines) drawLine(canvas, line, lineColour);
  drawPicture(canvas, kImage3Place, kImage3Picture);
  drawPicture(canvas, kImage1Place, kImage1Picture);
  // Labels have no background: their text is blended over what lies below.
  const Pixel labelColour = windows.systemColour(SystemColour::ButtonText);
  for (const Label& label : kLabels)
    text.drawText(canvas, label.place.pixels(), label.text, label.font, labelColour);
  window.bitBlt(0, 0, canvas.width(), canvas.height(), *window.upload(canvas));
}

}  // namespace

std::unique_ptr<Window> showSplashWindow(WindowSystem& windows, TextRenderer& text) {
  const Rect screen = windows.primaryScreen();
  // Centred in twips, as the window system places a centred window.
  const double leftTwips = pixelsToTwips(screen.width - kSplashWidth) / 2.0;
  const double topTwips = pixelsToTwips(screen.height - kSplashHeight) / 2.0;

  WindowSpec spec;
  spec.title = kSplashTitle;
  spec.place = {screen.x + twipsToPixels(leftTwips), screen.y + twipsToPixels(topTwips), kSplashWidth,
                kSplashHeight};
  spec.background = kWhite;
  std::unique_ptr<Window> window = windows.showWindow(spec);
  drawSplash(*window, spec.background, windows, text);
  return window;
}

}  // namespace rvz
