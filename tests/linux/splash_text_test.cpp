#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fake_platform.h"
#include "image_checks.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "splash_places.h"
#include "startup/splash_window.h"

namespace rvz {
namespace {

using namespace test;  // the splash's places

const FontRequest kLabel1Font{"Arial", true, 19};
const FontRequest kLabel2Font{"Arial", true, 16};

// One label drawn alone on a white window.
Image labelAlone(const Rect& box, const char* text, const FontRequest& font) {
  Image image(kSplashWidth, kSplashHeight, kWhite);
  FreetypeTextRenderer().drawText(image, box, text, font, kBlack);
  return image;
}

bool fontAvailable() {
  return test::inkBounds(labelAlone(kLabel1, "Morvelto Ruvuzavizer", kLabel1Font), kWhite).has_value();
}

// The splash drawn with the real text renderer on the fake window system.
class SplashText : public testing::Test {
 protected:
  const Image& firstFrame() {
    window = showSplashWindow(fake.windows, text);
    window->present();
    return fake.windows.find(kSplashTitle)->frames.front();
  }

  fake::FakePlatform fake;
  FreetypeTextRenderer text;
  std::unique_ptr<Window> window;
};

TEST_F(SplashText, LabelTextStaysInsideItsRectangles) {
  if (!fontAvailable()) GTEST_SKIP() << "no font installed";
  const Image& frame = firstFrame();
  int inkPixels = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = kImage3.width; x < kRightLine.x; ++x) {
      if (y < kTopLine.height || y >= kBottomLine.y || inside(kImage1, x, y)) continue;
      if (frame.at(x, y) == kWhite) continue;
      ++inkPixels;
      ASSERT_TRUE(inside(kLabel1, x, y) || inside(kLabel2, x, y)) << x << "," << y;
    }
  }
  EXPECT_GT(inkPixels, 200);
}

TEST_F(SplashText, VersionLineStartsBelowAndRightOfTheProductName) {
  if (!fontAvailable()) GTEST_SKIP() << "no font installed";
  const auto name = test::inkBounds(labelAlone(kLabel1, "Morvelto Ruvuzavizer", kLabel1Font), kWhite);
  const auto version = test::inkBounds(labelAlone(kLabel2, "Version 2.0", kLabel2Font), kWhite);
  ASSERT_TRUE(name && version);
  // Ink begins a little inside each rectangle: the glyphs' side bearings and
  // the space above the capitals.
  EXPECT_GE(name->x, kLabel1.x);
  EXPECT_LE(name->x, kLabel1.x + 3);
  EXPECT_GE(name->y, kLabel1.y);
  EXPECT_LE(name->y, kLabel1.y + 6);
  EXPECT_GE(version->x - kLabel1.x, 88);
  EXPECT_LE(version->x - kLabel1.x, 88 + 3);
  EXPECT_GE(version->y - kLabel1.y, 28);
  EXPECT_LE(version->y - kLabel1.y, 28 + 6);
  // The product name wraps onto a second line within its rectangle.
  EXPECT_GT(name->height, 25);
  EXPECT_LE(name->y + name->height, kLabel1.y + kLabel1.height);
}

TEST_F(SplashText, NeitherLabelHidesTheOther) {
  if (!fontAvailable()) GTEST_SKIP() << "no font installed";
  const Image& frame = firstFrame();
  const Image name = labelAlone(kLabel1, "Morvelto Ruvuzavizer", kLabel1Font);
  const Image version = labelAlone(kLabel2, "Version 2.0", kLabel2Font);
  // Black text blended over white only darkens: every pixel of the window is
  // at least as dark as each label drawn alone, so no label paints over the
  // other's glyphs, and it is white exactly where neither has ink.
  for (int y = kLabel1.y; y < kLabel2.y + kLabel2.height; ++y) {
    for (int x = kLabel1.x; x < kLabel1.x + kLabel1.width; ++x) {
      const Pixel shown = frame.at(x, y);
      const auto grey = [](Pixel p) { return p & 0xFF; };
      ASSERT_LE(grey(shown), grey(name.at(x, y))) << x << "," << y;
      ASSERT_LE(grey(shown), grey(version.at(x, y))) << x << "," << y;
      const bool anyInk = name.at(x, y) != kWhite || version.at(x, y) != kWhite;
      ASSERT_EQ(shown != kWhite, anyInk) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace rvz
