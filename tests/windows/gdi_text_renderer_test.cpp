#include "platform/windows/gdi_text_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "splash_places.h"

namespace rvz {
namespace {

const FontRequest kLabel1Font{"Arial", true, 19};
const FontRequest kLabel2Font{"Arial", true, 16};
constexpr Pixel kRed = rgb(255, 0, 0);

// The smallest rectangle around every pixel that differs from `background`.
std::optional<Rect> inkBounds(const Image& image, Pixel background) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(x, y) == background) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

std::optional<Rect> drawn(Rect box, const std::string& text, const FontRequest& font = kLabel1Font) {
  Image image(400, 200, kWhite);
  GdiTextRenderer().drawText(image, box, text, font, kBlack);
  return inkBounds(image, kWhite);
}

TEST(GdiTextRenderer, StartsAtTheTopLeftOfItsBox) {
  const auto ink = drawn({50, 40, 300, 60}, "Version 2.0", kLabel2Font);
  ASSERT_TRUE(ink);
  EXPECT_GE(ink->x, 50);
  EXPECT_LE(ink->x, 53);
  EXPECT_GE(ink->y, 40);
  EXPECT_LE(ink->y, 46);
  // One line of 16-pixel capitals and digits.
  EXPECT_GE(ink->height, 10);
  EXPECT_LE(ink->height, 16);
}

TEST(GdiTextRenderer, ProductNameWrapsOntoASecondLineInItsLabel) {
  const auto oneLine = drawn({10, 10, 380, 150}, "Morvelto Ruvuzavizer");
  const auto wrapped = drawn({10, 10, test::kLabel1.width, 150}, "Morvelto Ruvuzavizer");
  ASSERT_TRUE(oneLine && wrapped);
  EXPECT_GT(oneLine->width, test::kLabel1.width) << "the name fits on one line: nothing to wrap";
  EXPECT_LE(wrapped->x + wrapped->width, 10 + test::kLabel1.width);
  EXPECT_GT(wrapped->height, oneLine->height + 10);
  // Each word on a line of its own: the wider word sets the width.
  EXPECT_EQ(wrapped->width, drawn({10, 10, 380, 150}, "Ruvuzavizer")->width);
}

TEST(GdiTextRenderer, InkStaysInsideTheBox) {
  for (const Rect box :
       {Rect{20, 30, 60, 9}, test::kLabel1, test::kLabel2, Rect{-30, -5, 80, 20}, Rect{380, 190, 100, 100}}) {
    Image image(400, 200, kWhite);
    GdiTextRenderer().drawText(image, box, "Morvelto Ruvuzavizer", kLabel1Font, kBlack);
    const auto ink = inkBounds(image, kWhite);
    ASSERT_TRUE(ink) << box.x << "," << box.y;
    EXPECT_GE(ink->x, box.x);
    EXPECT_GE(ink->y, box.y);
    EXPECT_LE(ink->x + ink->width, box.x + box.width);
    EXPECT_LE(ink->y + ink->height, box.y + box.height);
  }
}

TEST(GdiTextRenderer, BlendsOverWhatIsThereWithoutABackground) {
  Image image(200, 60, kRed);
  GdiTextRenderer().drawText(image, {0, 0, 200, 60}, "Ruvuzavizer", kLabel1Font, kBlack);
  int solid = 0, edge = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Pixel p = image.at(x, y);
      // Black over red keeps green and blue at zero, whatever the coverage:
      // the text brings no background of its own.
      ASSERT_EQ(p & 0x00FFFF, 0u) << x << "," << y;
      if (p == kBlack) ++solid;
      if (p != kBlack && p != kRed) ++edge;
    }
  }
  EXPECT_GT(solid, 50);
  EXPECT_GT(edge, 10) << "no antialiased edges";
  EXPECT_EQ(image.at(0, 59), kRed);
}

TEST(GdiTextRenderer, DrawsInTheColourAsked) {
  Image image(200, 60, kWhite);
  GdiTextRenderer().drawText(image, {0, 0, 200, 60}, "Ruvuzavizer", kLabel1Font, rgb(0, 0, 255));
  int blue = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Pixel p = image.at(x, y);
      ASSERT_EQ(p & 0xFF, 0xFFu) << x << "," << y;  // blue over white keeps the blue channel full
      if (p == rgb(0, 0, 255)) ++blue;
    }
  }
  EXPECT_GT(blue, 50);
}

TEST(GdiTextRenderer, AnUnknownFamilyFallsBackToAnInstalledFont) {
  EXPECT_TRUE(drawn({0, 0, 300, 50}, "Version 2.0", {"No Such Family Anywhere", true, 16}));
}

TEST(GdiTextRenderer, NothingToDrawLeavesTheTargetAlone) {
  EXPECT_FALSE(drawn({0, 0, 300, 50}, ""));
  EXPECT_FALSE(drawn({0, 0, 0, 50}, "Version 2.0"));
  EXPECT_FALSE(drawn({0, 0, 300, -4}, "Version 2.0"));
  EXPECT_FALSE(drawn({500, 0, 100, 50}, "Version 2.0"));
}

}  // namespace
}  // namespace rvz
