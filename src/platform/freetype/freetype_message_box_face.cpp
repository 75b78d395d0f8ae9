#include "platform/freetype/freetype_message_box_face.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rvz {
namespace {

// The splash's font family, at the size of a desktop's dialog text.
const FontRequest kMessageFont{"Arial", false, 15};

constexpr int kMargin = 20;
constexpr int kIconSide = 32;
constexpr int kIconGap = 14;
constexpr int kTextWrapWidth = 420;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kButtonStripHeight = 46;
constexpr int kSmallestWidth = 260;
// Kept free on each side of the monitor for the window manager's frame.
constexpr int kFrameAllowance = 40;

constexpr Pixel kMessageBackground = kWhite;
constexpr Pixel kStripBackground = rgb(240, 240, 240);
constexpr Pixel kButtonFace = rgb(225, 225, 225);
constexpr Pixel kButtonBorder = rgb(120, 120, 120);
constexpr Pixel kDiscRed = rgb(204, 32, 32);
constexpr Pixel kDiscRim = rgb(140, 16, 16);

void fill(Image& image, Rect area, Pixel colour) {
  for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, image.height()); ++y) {
    for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, image.width()); ++x) {
      image.set(x, y, colour);
    }
  }
}

// Distance from (x, y) to the segment from (-reach, -reach) to (reach, reach)
// turned by `turn` (1 or -1), in the icon's centred coordinates.
double distanceToBar(double x, double y, double reach, int turn) {
  const double u = (x + turn * y) / std::sqrt(2.0);
  const double v = (x - turn * y) / std::sqrt(2.0);
  const double along = std::clamp(u, -reach * std::sqrt(2.0), reach * std::sqrt(2.0));
  return std::hypot(u - along, v);
}

}  // namespace

Image stopIcon(int side, Pixel background) {
  Image icon(side, side, background);
  constexpr int kSamples = 4;  // per pixel and axis
  const double centre = side / 2.0;
  const double radius = centre - 0.5;
  const double rim = std::max(1.0, side / 24.0);
  const double reach = radius * 0.42;
  const double halfBar = side * 0.075;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::array<int, 3> sum{};
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          const double sx = x + (i + 0.5) / kSamples - centre;
          const double sy = y + (j + 0.5) / kSamples - centre;
          const double fromCentre = std::hypot(sx, sy);
          Pixel colour = background;
          if (fromCentre <= radius) {
            colour = fromCentre > radius - rim ? kDiscRim : kDiscRed;
            if (distanceToBar(sx, sy, reach, 1) <= halfBar || distanceToBar(sx, sy, reach, -1) <= halfBar) {
              colour = kWhite;
            }
          }
          sum[0] += static_cast<int>((colour >> 16) & 0xFF);
          sum[1] += static_cast<int>((colour >> 8) & 0xFF);
          sum[2] += static_cast<int>(colour & 0xFF);
        }
      }
      constexpr int kCount = kSamples * kSamples;
      icon.set(x, y,
               rgb(static_cast<std::uint8_t>((sum[0] + kCount / 2) / kCount),
                   static_cast<std::uint8_t>((sum[1] + kCount / 2) / kCount),
                   static_cast<std::uint8_t>((sum[2] + kCount / 2) / kCount)));
    }
  }
  return icon;
}

MessageBoxFace drawMessageBoxFace(std::string_view text, FreetypeTextRenderer& renderer, Size monitor) {
  // As a desktop's message box does, the text wraps narrower on a small
  // monitor, long words too, and what is still too tall is cut off: the
  // box, OK button included, stays on the monitor.
  const int besideText = kMargin + kIconSide + kIconGap + kMargin;
  const int wrapWidth = std::clamp(monitor.width - 2 * kFrameAllowance - besideText, 1, kTextWrapWidth);
  const Size wrapped = renderer.measureText(text, kMessageFont, wrapWidth, LongWords::Broken);
  const int lineHeight = std::max(1, renderer.measureText("X", kMessageFont, wrapWidth).height);
  const int roomForText = monitor.height - 2 * kFrameAllowance - 2 * kMargin - kButtonStripHeight;
  const Size textSize{wrapped.width,
                      std::min(wrapped.height, std::max(1, roomForText / lineHeight) * lineHeight)};
  const int messageHeight = std::max(kIconSide, textSize.height);
  const int width =
      std::max(std::min(kSmallestWidth, monitor.width - 2 * kFrameAllowance), besideText + textSize.width);
  const int stripTop = kMargin + messageHeight + kMargin;
  MessageBoxFace face{Image(width, stripTop + kButtonStripHeight, kMessageBackground), {}};

  const Image icon = stopIcon(kIconSide, kMessageBackground);
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) face.pixels.set(kMargin + x, kMargin + y, icon.at(x, y));
  }
  // One line stands level with the icon's middle; more start at its top.
  const int textTop = kMargin + (messageHeight - textSize.height) / 2;
  renderer.drawText(face.pixels, {kMargin + kIconSide + kIconGap, textTop, wrapWidth, textSize.height}, text,
                    kMessageFont, kBlack, LongWords::Broken);

  fill(face.pixels, {0, stripTop, width, kButtonStripHeight}, kStripBackground);
  face.okButton = {width - kMargin - kButtonWidth, stripTop + (kButtonStripHeight - kButtonHeight) / 2,
                   kButtonWidth, kButtonHeight};
  const Rect& button = face.okButton;
  fill(face.pixels, button, kButtonBorder);
  fill(face.pixels, {button.x + 1, button.y + 1, button.width - 2, button.height - 2}, kButtonFace);
  const Size label = renderer.measureText("OK", kMessageFont, button.width);
  renderer.drawText(face.pixels,
                    {button.x + (button.width - label.width) / 2,
                     button.y + (button.height - label.height) / 2, label.width, label.height},
                    "OK", kMessageFont, kBlack);
  return face;
}

}  // namespace rvz
