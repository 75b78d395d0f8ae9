/*
 * Checks what a `Surface` shows after changes of picture, background colour and size, by comparing
 * all its pixels with an image built by `framed`. A picture sits at the top left, is cut at the
 * edges, and the background fills the rest.
 */
#include <gtest/gtest.h>

#include "pattern_picture.h"
#include "pixels/surface.h"

namespace rvz {
namespace {

constexpr Pixel kGrey = rgb(90, 90, 90);

// `picture`'s top-left w x h at the top-left, `background` elsewhere.
Image framed(const Image& picture, int w, int h, Size surface, Pixel background) {
  // `w` and `h` must fit both the picture and the surface, as the loop does not clip.
  Image expected(surface.width, surface.height, background);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) expected.set(x, y, picture.at(x, y));
  }
  return expected;
}

TEST(Surface, SmallerPictureIsFramedAndKeepsItsPixelsThroughAChangeOfColour) {
  Surface surface(6, 5, kWhite);
  const Image picture = test::patternPicture(4, 3);
  surface.setPicture(picture);
  EXPECT_EQ(surface.pixels(), framed(picture, 4, 3, {6, 5}, kWhite));
  surface.setBackColor(kGrey);
  // Clearing repaints the background in the new colour but leaves the picture's pixels.
  surface.clear();
  EXPECT_EQ(surface.pixels(), framed(picture, 4, 3, {6, 5}, kGrey));
}

TEST(Surface, LargerPictureIsCutOffAndAnExactOneShownWhole) {
  Surface surface(6, 5, kWhite);
  const Image large = test::patternPicture(9, 7);
  surface.setPicture(large);
  EXPECT_EQ(surface.pixels(), framed(large, 6, 5, {6, 5}, kWhite));
  const Image exact = test::patternPicture(6, 5);
  surface.setPicture(exact);
  EXPECT_EQ(surface.pixels(), exact);
  surface.setBackColor(kGrey);
  EXPECT_EQ(surface.pixels(), exact) << "a picture that covers the surface leaves no background";
}

TEST(Surface, NewSizeKeepsOnlyWhatFittedBefore) {
  Surface surface(4, 3, kWhite);
  const Image picture = test::patternPicture(5, 5);
  surface.setPicture(picture);
  surface.setSize(7, 6);
  // Only 4 x 3 of the 5 x 5 picture fitted at first; the part cut off then does not return when
  // the surface grows.
  EXPECT_EQ(surface.pixels(), framed(picture, 4, 3, {7, 6}, kWhite));
  surface.setSize(2, 2);
  EXPECT_EQ(surface.pixels(), framed(picture, 2, 2, {2, 2}, kWhite));
}

TEST(Surface, EmptyPictureLeavesTheBackgroundAlone) {
  Surface surface(4, 3, kWhite);
  surface.setPicture(test::patternPicture(4, 3));
  surface.setPicture(Image());
  // The earlier picture had covered the whole surface, so black everywhere shows that the empty
  // one replaced it.
  surface.setBackColor(kBlack);
  EXPECT_EQ(surface.pixels(), Image(4, 3, kBlack));
}

}  // namespace
}  // namespace rvz
