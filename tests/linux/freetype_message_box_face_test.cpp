#include "platform/freetype/freetype_message_box_face.h"

#include <gtest/gtest.h>

#include <string>

#include "image_regions.h"
#include "pixels/image.h"

namespace rvz {
namespace {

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
  const MessageBoxFace face = drawMessageBoxFace("The expected arguments have not been received!", renderer);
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
  const MessageBoxFace one = drawMessageBoxFace("A short failure", renderer);
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "cannot reach the window ";
  const MessageBoxFace many = drawMessageBoxFace(longText, renderer);
  EXPECT_LE(many.pixels.width(), 20 + 32 + 14 + 420 + 20);
  EXPECT_GT(many.pixels.height(), one.pixels.height() + 60);
  EXPECT_GE(one.pixels.width(), 260);
}

}  // namespace
}  // namespace rvz
