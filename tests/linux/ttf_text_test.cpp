#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "image_checks.h"
#include "platform/linux/ttf_text_renderer.h"

namespace rvz {
namespace {

const FontRequest kFont{"Arial", true, 19};
constexpr Pixel kRed = rgb(255, 0, 0);

std::optional<Rect> drawn(Rect box, const std::string& text, const FontRequest& font = kFont) {
  Image image(400, 200, kWhite);
  TtfTextRenderer().drawText(image, box, text, font, kBlack);
  return test::inkBounds(image, kWhite);
}

class DrawText : public testing::Test {
 protected:
  void SetUp() override {
    if (!drawn({0, 0, 200, 50}, "Ag")) GTEST_SKIP() << "no font installed";
  }
};

TEST_F(DrawText, StartsAtTheTopLeftOfItsBox) {
  const auto ink = drawn({50, 40, 300, 60}, "Version 2.0");
  ASSERT_TRUE(ink);
  EXPECT_GE(ink->x, 50);
  EXPECT_LE(ink->x, 53);
  EXPECT_GE(ink->y, 40);
  EXPECT_LE(ink->y, 46);
  // One line of 19-pixel capitals and digits.
  EXPECT_GE(ink->height, 12);
  EXPECT_LE(ink->height, 19);
}

TEST_F(DrawText, WrapsAtWordBoundariesToTheBoxWidth) {
  const auto oneLine = drawn({10, 10, 380, 150}, "Morvelto Ruvuzavizer");
  const auto wrapped = drawn({10, 10, 120, 150}, "Morvelto Ruvuzavizer");
  ASSERT_TRUE(oneLine && wrapped);
  EXPECT_GT(oneLine->width, 120);
  EXPECT_LE(wrapped->x + wrapped->width, 10 + 120);
  EXPECT_GT(wrapped->height, oneLine->height + 10);
  // Each word on a line of its own: the wider word sets the width.
  EXPECT_EQ(wrapped->width, drawn({10, 10, 380, 150}, "Ruvuzavizer")->width);
}

TEST_F(DrawText, IsCutOffAtTheBoxEdges) {
  const Rect box{20, 30, 60, 9};
  const auto ink = drawn(box, "Morvelto Ruvuzavizer");
  ASSERT_TRUE(ink);
  EXPECT_GE(ink->x, box.x);
  EXPECT_GE(ink->y, box.y);
  EXPECT_LE(ink->x + ink->width, box.x + box.width);
  EXPECT_LE(ink->y + ink->height, box.y + box.height);
}

TEST_F(DrawText, BlendsOverWhatIsThereWithoutABackground) {
  Image image(200, 60, kRed);
  TtfTextRenderer().drawText(image, {0, 0, 200, 60}, "Ruvuzavizer", kFont, kBlack);
  int solid = 0, edge = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Pixel p = image.at(x, y);
      // Black over red keeps green and blue at zero, whatever the coverage.
      ASSERT_EQ(p & 0x00FFFF, 0u) << x << "," << y;
      if (p == kBlack) ++solid;
      if (p != kBlack && p != kRed) ++edge;
    }
  }
  EXPECT_GT(solid, 50);
  EXPECT_GT(edge, 10);
  EXPECT_EQ(image.at(0, 59), kRed);
}

TEST_F(DrawText, AnUnknownFamilyFallsBackToAnInstalledFont) {
  EXPECT_TRUE(drawn({0, 0, 300, 50}, "Version 2.0", {"No Such Family Anywhere", true, 16}));
}

TEST_F(DrawText, NothingToDrawLeavesTheTargetAlone) {
  EXPECT_FALSE(drawn({0, 0, 300, 50}, ""));
  EXPECT_FALSE(drawn({0, 0, 0, 50}, "Version 2.0"));
  EXPECT_FALSE(drawn({500, 0, 100, 50}, "Version 2.0"));
}

}  // namespace
}  // namespace rvz
