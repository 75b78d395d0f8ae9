#include "platform/freetype/freetype_message_box_face.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "image_regions.h"
#include "pixels/image.h"

namespace rvz {
namespace {

constexpr Size kMonitor{1280, 1024};

// Red is read from bit 16 up, green from bits 8 to 15 and blue from the lowest 8. 0xC83232 gives
// 200, 50 and 50 and passes; white fails on its green of 255.
bool reddish(Pixel p) { return (p >> 16) > 180 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; }

TEST(StopIcon, IsAWhiteCrossOnARedDiscOverTheBackground) {
  const Image icon = stopIcon(32, kWhite);
  EXPECT_EQ(icon.at(16, 16), kWhite) << "the cross's middle";
  EXPECT_EQ(icon.at(10, 10), kWhite) << "on an arm of the cross";
  EXPECT_TRUE(reddish(icon.at(16, 6))) << "between the arms";
  EXPECT_TRUE(reddish(icon.at(6, 16)));
  EXPECT_EQ(icon.at(0, 0), kWhite) << "outside the disc";
  EXPECT_EQ(icon.at(31, 31), kWhite);
  EXPECT_EQ(stopIcon(32, kBlack).at(0, 0), kBlack);
}

TEST(MessageBoxFace, HasTheIconTheTextBesideItAndOkBelow) {
  FreetypeTextRenderer renderer;
  if (renderer.measureText("x", {"Arial", false, 15}, 100).height == 0) GTEST_SKIP() << "no font installed";
  const MessageBoxFace face =
      drawMessageBoxFace("The expected arguments have not been received!", renderer, kMonitor);
  const Image& shown = face.pixels;
  // The icon at the top left, the text to its right, nothing below it
  // but the button strip.
  EXPECT_EQ(test::crop(shown, 20, 20, 32, 32), stopIcon(32, kWhite));
  const auto text =
      test::inkBounds(test::crop(shown, 53, 0, shown.width() - 53, face.okButton.y - 10), kWhite);
  ASSERT_TRUE(text) << "no text";
  EXPECT_GE(text->x, 10);
  EXPECT_LT(text->height, 32) << "one line";
  // The OK button at the bottom right, with its label inside it.
  EXPECT_EQ(face.okButton.x + face.okButton.width, shown.width() - 20);
  EXPECT_GT(face.okButton.y, 52);
  EXPECT_LT(face.okButton.y + face.okButton.height, shown.height());
  const Rect& ok = face.okButton;
  const Image inner = test::crop(shown, ok.x + 1, ok.y + 1, ok.width - 2, ok.height - 2);
  const auto label = test::inkBounds(inner, inner.at(0, 0));
  ASSERT_TRUE(label) << "no label on the button";
  EXPECT_NEAR(label->x + label->width / 2, inner.width() / 2, 3);
}

TEST(MessageBoxFace, LongTextWrapsIntoATallerBoxOfBoundedWidth) {
  FreetypeTextRenderer renderer;
  if (renderer.measureText("x", {"Arial", false, 15}, 100).height == 0) GTEST_SKIP() << "no font installed";
  const MessageBoxFace one = drawMessageBoxFace("A short failure", renderer, kMonitor);
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "cannot reach the window ";
  const MessageBoxFace many = drawMessageBoxFace(longText, renderer, kMonitor);
  EXPECT_LE(many.pixels.width(), 20 + 32 + 14 + 420 + 20);
  EXPECT_GT(many.pixels.height(), one.pixels.height() + 60);
  EXPECT_GE(one.pixels.width(), 260);
}

struct FittingCase {
  const char* name;
  std::string text;
  Size monitor;
};

void PrintTo(const FittingCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxFaceFitting : public testing::TestWithParam<FittingCase> {};

// Whatever the text, the box and a window manager's frame around it stay
// on the monitor, and the text is drawn from its start.
TEST_P(MessageBoxFaceFitting, StaysOnTheMonitorWithTheTextFromItsStart) {
  FreetypeTextRenderer renderer;
  if (renderer.measureText("x", {"Arial", false, 15}, 100).height == 0) GTEST_SKIP() << "no font installed";
  const FittingCase& c = GetParam();
  const MessageBoxFace face = drawMessageBoxFace(c.text, renderer, c.monitor);
  EXPECT_LE(face.pixels.width(), c.monitor.width - 80);
  EXPECT_LE(face.pixels.height(), c.monitor.height - 80);
  EXPECT_LE(face.okButton.x + face.okButton.width, face.pixels.width());
  EXPECT_LE(face.okButton.y + face.okButton.height, face.pixels.height());
  // Ink right beside the icon, where the first line starts.
  EXPECT_TRUE(test::inkBounds(test::crop(face.pixels, 66, 20, 20, 32), kWhite)) << "no text at its start";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxFaceFitting,
    testing::Values(FittingCase{"TokenOf400Characters",
                                "\"" + std::string(400, 'W') + "\" is not a number",
                                {1280, 1024}},
                    FittingCase{"WordsOnASmallMonitor",
                                [] {
                                  std::string words;
                                  for (int i = 0; i < 20; ++i) words += "cannot reach ";
                                  return words;
                                }(),
                                {400, 300}},
                    FittingCase{"TextTallerThanTheMonitor", std::string(20000, 'x'), {640, 480}}),
    [](const testing::TestParamInfo<FittingCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace rvz
