#include "platform/freetype/freetype_text_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image_regions.h"
#include "text_renderer_cases.h"

namespace rvz::test {
namespace {

// A build machine may have no fonts at all; the program then draws no text.
INSTANTIATE_TEST_SUITE_P(FreeType, TextRendererCase,
                         testing::Values(TextRendererMaker{
                             "FreeType", [] { return std::make_unique<FreetypeTextRenderer>(); }, true}),
                         textRendererName);

const FontRequest kMessageFont{"Arial", false, 15};

// Text from outside (a file name in a failure) may hold any bytes.
TEST(FreetypeText, LineFeedsBreakLinesAndBytesOutsideUtf8StillDraw) {
  FreetypeTextRenderer renderer;
  const Size oneLine = renderer.measureText("ab", kMessageFont, 400);
  if (oneLine.height == 0) GTEST_SKIP() << "no font installed";
  EXPECT_EQ(renderer.measureText("ab\ncd", kMessageFont, 400).height, 2 * oneLine.height);

  for (const std::string& text :
       {std::string("\xff\xfe cut \xe2\x82"), std::string("caf\xc3\xa9 \xf0\x9f")}) {
    Image image(200, 40, kWhite);
    renderer.drawText(image, {10, 5, 180, 30}, text, kMessageFont, kBlack);
    const auto ink = inkBounds(image, kWhite);
    ASSERT_TRUE(ink) << text;
    EXPECT_GE(ink->x, 10);
    EXPECT_LE(ink->x + ink->width, 190);
  }
}

// A word wider than the line: on a line of its own as it stands, or broken
// over lines no wider than the line, every character kept.
TEST(FreetypeText, LongWordsStandAloneOrBreakBetweenCharacters) {
  FreetypeTextRenderer renderer;
  const Size oneLine = renderer.measureText("W", kMessageFont, 400);
  if (oneLine.height == 0) GTEST_SKIP() << "no font installed";
  const std::string word(40, 'W');
  const Size whole = renderer.measureText(word, kMessageFont, 400);
  ASSERT_GT(whole.width, 100);

  const Size standing = renderer.measureText("a " + word, kMessageFont, 100, LongWords::StandAlone);
  EXPECT_EQ(standing.width, whole.width);
  EXPECT_EQ(standing.height, 2 * oneLine.height);

  const Size broken = renderer.measureText("a " + word, kMessageFont, 100, LongWords::Broken);
  EXPECT_LE(broken.width, 100);
  const int lines = broken.height / oneLine.height;
  EXPECT_GE(lines, 1 + (whole.width + 99) / 100);
  // What is drawn broken stays inside the box.
  Image image(140, broken.height + 10, kWhite);
  renderer.drawText(image, {10, 5, 100, broken.height}, "a " + word, kMessageFont, kBlack, LongWords::Broken);
  const auto ink = inkBounds(image, kWhite);
  ASSERT_TRUE(ink);
  EXPECT_LE(ink->x + ink->width, 110);
  EXPECT_GT(ink->height, (lines - 1) * oneLine.height);
}

}  // namespace
}  // namespace rvz::test
