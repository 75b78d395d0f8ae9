#pragma once

// The cases every TextRenderer answers alike. A platform's test file
// includes this once and instantiates TextRendererCase with its renderer:
//   INSTANTIATE_TEST_SUITE_P(FreeType, TextRendererCase, testing::Values(TextRendererMaker{...}), ...);

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/geometry.h"
#include "image_regions.h"
#include "pixels/image.h"
#include "platform/text_renderer.h"
#include "splash_places.h"

namespace rvz::test {

// How a platform's test makes its renderer, under a name for the test's title.
struct TextRendererMaker {
  std::string name;
  std::function<std::unique_ptr<TextRenderer>()> make;
  // A machine without fonts skips the cases rather than failing them.
  bool mayLackFonts = false;
};

class TextRendererCase : public testing::TestWithParam<TextRendererMaker> {
 protected:
  static inline const FontRequest kLabel1Font{"Arial", true, 19};
  static inline const FontRequest kLabel2Font{"Arial", true, 16};
  static constexpr Pixel kRed = rgb(255, 0, 0);

  void SetUp() override {
    renderer_ = GetParam().make();
    if (GetParam().mayLackFonts && !drawn({0, 0, 200, 50}, "Ag")) GTEST_SKIP() << "no font installed";
  }

  void draw(Image& image, Rect box, const std::string& text, const FontRequest& font, Pixel colour) {
    renderer_->drawText(image, box, text, font, colour);
  }

  // Where black text drawn on a white 400 x 200 image leaves ink.
  std::optional<Rect> drawn(Rect box, const std::string& text, const FontRequest& font = kLabel1Font) {
    Image image(400, 200, kWhite);
    draw(image, box, text, font, kBlack);
    return inkBounds(image, kWhite);
  }

 private:
  std::unique_ptr<TextRenderer> renderer_;
};

TEST_P(TextRendererCase, StartsAtTheTopLeftOfItsBox) {
  struct Case {
    FontRequest font;
    int minHeight;
  };
  // One line of capitals and digits: at most the font's pixel size high.
  for (const Case& c : {Case{kLabel1Font, 12}, Case{kLabel2Font, 10}}) {
    const auto ink = drawn({50, 40, 300, 60}, "Version 2.0", c.font);
    ASSERT_TRUE(ink) << c.font.pixelSize;
    EXPECT_GE(ink->x, 50) << c.font.pixelSize;
    EXPECT_LE(ink->x, 53) << c.font.pixelSize;
    EXPECT_GE(ink->y, 40) << c.font.pixelSize;
    EXPECT_LE(ink->y, 46) << c.font.pixelSize;
    EXPECT_GE(ink->height, c.minHeight) << c.font.pixelSize;
    EXPECT_LE(ink->height, c.font.pixelSize) << c.font.pixelSize;
  }
}

TEST_P(TextRendererCase, WrapsAtWordBoundariesToTheBoxWidth) {
  const auto oneLine = drawn({10, 10, 380, 150}, "Morvelto Ruvuzavizer");
  ASSERT_TRUE(oneLine);
  // 120 pixels, and the product name's own label on the splash.
  for (const int width : {120, kLabel1.width}) {
    const auto wrapped = drawn({10, 10, width, 150}, "Morvelto Ruvuzavizer");
    ASSERT_TRUE(wrapped) << width;
    EXPECT_GT(oneLine->width, width) << "the name fits on one line: nothing to wrap";
    EXPECT_LE(wrapped->x + wrapped->width, 10 + width);
    EXPECT_GT(wrapped->height, oneLine->height + 10) << width;
    // Each word on a line of its own: the wider word sets the width.
    EXPECT_EQ(wrapped->width, drawn({10, 10, 380, 150}, "Ruvuzavizer")->width) << width;
  }
}

TEST_P(TextRendererCase, InkStaysInsideTheBox) {
  for (const Rect box :
       {Rect{20, 30, 60, 9}, kLabel1, kLabel2, Rect{-30, -5, 80, 20}, Rect{380, 190, 100, 100}}) {
    Image image(400, 200, kWhite);
    draw(image, box, "Morvelto Ruvuzavizer", kLabel1Font, kBlack);
    const auto ink = inkBounds(image, kWhite);
    ASSERT_TRUE(ink) << box.x << "," << box.y;
    EXPECT_GE(ink->x, box.x);
    EXPECT_GE(ink->y, box.y);
    EXPECT_LE(ink->x + ink->width, box.x + box.width);
    EXPECT_LE(ink->y + ink->height, box.y + box.height);
  }
}

TEST_P(TextRendererCase, BlendsOverWhatIsThereWithoutABackground) {
  Image image(200, 60, kRed);
  draw(image, {0, 0, 200, 60}, "Ruvuzavizer", kLabel1Font, kBlack);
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

TEST_P(TextRendererCase, DrawsInTheColourAsked) {
  Image image(200, 60, kWhite);
  draw(image, {0, 0, 200, 60}, "Ruvuzavizer", kLabel1Font, rgb(0, 0, 255));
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

TEST_P(TextRendererCase, AnUnknownFamilyFallsBackToAnInstalledFont) {
  EXPECT_TRUE(drawn({0, 0, 300, 50}, "Version 2.0", {"No Such Family Anywhere", true, 16}));
}

TEST_P(TextRendererCase, NothingToDrawLeavesTheTargetAlone) {
  EXPECT_FALSE(drawn({0, 0, 300, 50}, ""));
  EXPECT_FALSE(drawn({0, 0, 0, 50}, "Version 2.0"));
  EXPECT_FALSE(drawn({0, 0, 300, -4}, "Version 2.0"));
  EXPECT_FALSE(drawn({500, 0, 100, 50}, "Version 2.0"));
}

// The maker's name, for the cases' titles.
inline std::string textRendererName(const testing::TestParamInfo<TextRendererMaker>& info) {
  return info.param.name;
}

}  // namespace rvz::test
