/*
 * Checks the splash window pixel by pixel on a fake platform. The fixture shows the window,
 * presents it once and hands the recorded frame to the tests, which compare it with fixed
 * rectangles, with the unpacked pictures and with labels drawn alone on a white image. Tests that
 * need glyphs skip themselves when drawing a label leaves no ink. The last test needs no window:
 * it feeds hand-written runs to the picture unpacker.
 */
#include "startup/frm_splash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/failures.h"
#include "fake_platform.h"
#include "image_checks.h"
#include "platform/ttf_text.h"
#include "startup/splash_art.h"

namespace rvz {
namespace {

// The right and bottom edges are excluded, so a rectangle at 414 with width 3 holds columns 414 to
// 416.
bool inside(const Rect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The places the window's elements occupy, in pixels.
constexpr Rect kLabel1{216, 60, 189, 41};
// Overlaps kLabel1 in columns 304 to 396 and rows 88 to 100, so whichever label is painted later
// could hide part of the other.
constexpr Rect kLabel2{304, 88, 93, 25};
constexpr Rect kImage1{260, 176, 142, 119};
// As tall as the window, so columns 0 to 158 show nothing but this picture.
constexpr Rect kImage3{0, 0, 159, 326};
// What the frame lines leave visible once the pictures cover their left ends.
constexpr Rect kTopLine{0, 0, 417, 3};
constexpr Rect kRightLine{414, 0, 3, 326};
constexpr Rect kBottomLine{0, 322, 417, 4};

// Both fonts must match the ones the splash draws with, because the tests compare its ink with
// these labels pixel by pixel.
const FontRequest kLabel1Font{"Arial:bold", 19};
const FontRequest kLabel2Font{"Arial:bold", 16};

// One label drawn alone on a white window.
Image labelAlone(const Rect& box, const char* text, const FontRequest& font) {
  // The image has the size of the whole window, so ink found here has window coordinates and
  // compares with a frame without any shift.
  Image image(kSplashWidth, kSplashHeight, kWhite);
  drawText(image, box, text, font, kBlack);
  return image;
}

// Draws the product name and looks for ink; a label that leaves the image white counts as having
// no font.
bool fontAvailable() {
  return test::inkBounds(labelAlone(kLabel1, "Morvelto Ruvuzavizer", kLabel1Font), kWhite).has_value();
}

class FrmSplashTest : public testing::Test {
 protected:
  // The splash as the first present puts it on screen.
  const Image& firstFrame() {
    // The window and its record stay in members because the returned reference points into the
    // record's frames. The present has to come before front(), which needs at least one frame.
    window = showFrmSplash(fake.windows);
    window->present();
    record = fake.windows.find(kSplashTitle);
    return record->frames.front();
  }

  fake::FakePlatform fake;
  std::unique_ptr<Window> window;
  std::shared_ptr<fake::WindowRecord> record;
};

// The left edge is a range because the spare width can be odd, and either way of rounding the half
// pixel is accepted.
struct PlaceCase {
  Size screen;
  int leftLow, leftHigh, top;
};

class FrmSplashPlace : public FrmSplashTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(FrmSplashPlace, IsCentredOnThePrimaryScreen) {
  const auto& c = GetParam();
  // Must be set before the window is shown, since the test reads the position from the spec the
  // window was created with.
  fake.windows.screen = c.screen;
  window = showFrmSplash(fake.windows);
  const WindowSpec& spec = fake.windows.find(kSplashTitle)->spec;
  EXPECT_GE(spec.x, c.leftLow);
  EXPECT_LE(spec.x, c.leftHigh);
  EXPECT_EQ(spec.y, c.top);
  EXPECT_EQ(spec.width, 417);
  EXPECT_EQ(spec.height, 326);
  EXPECT_EQ(spec.background, kWhite);
}

// For 1920 x 1080, (1920 - 417) / 2 = 751.5 allows 751 or 752, and (1080 - 326) / 2 = 377 is
// exact. A screen of the window's own size leaves no margin, so both edges are 0.
INSTANTIATE_TEST_SUITE_P(Screens, FrmSplashPlace,
                         testing::Values(PlaceCase{{1920, 1080}, 751, 752, 377},
                                         PlaceCase{{1280, 1024}, 431, 432, 349},
                                         PlaceCase{{417, 326}, 0, 0, 0}));

TEST_F(FrmSplashTest, FirstPresentShowsBothPicturesAtTheirPlacesPixelForPixel) {
  const Image& frame = firstFrame();
  const Image image3 = unpack(kImage3Picture);
  const Image image1 = unpack(kImage1Picture);
  // Sizes are asserted first, because the loops below take their bounds from the unpacked pictures
  // and would otherwise compare the wrong area.
  ASSERT_EQ(image3.width(), kImage3.width);
  ASSERT_EQ(image3.height(), kImage3.height);
  ASSERT_EQ(image1.width(), kImage1.width);
  ASSERT_EQ(image1.height(), kImage1.height);
  for (int y = 0; y < image3.height(); ++y) {
    for (int x = 0; x < image3.width(); ++x) ASSERT_EQ(frame.at(x, y), image3.at(x, y)) << x << "," << y;
  }
  for (int y = 0; y < image1.height(); ++y) {
    for (int x = 0; x < image1.width(); ++x) {
      ASSERT_EQ(frame.at(kImage1.x + x, kImage1.y + y), image1.at(x, y)) << x << "," << y;
    }
  }
}

TEST_F(FrmSplashTest, FrameRunsAlongTopRightAndBottomOnly) {
  const Image& frame = firstFrame();
  for (int y = 0; y < frame.height(); ++y) {
    // Starts at column 159, right of the tall picture, which hides the left ends of the top and
    // bottom lines.
    for (int x = kImage3.width; x < frame.width(); ++x) {
      const bool onLine = inside(kTopLine, x, y) || inside(kRightLine, x, y) || inside(kBottomLine, x, y);
      if (onLine) {
        // Line pixels are tested before the exclusions. The picture and label rectangles are left
        // out only of the white check, as their content is covered by other tests.
        ASSERT_EQ(frame.at(x, y), kBlack) << x << "," << y;
      } else if (!inside(kImage1, x, y) && !inside(kLabel1, x, y) && !inside(kLabel2, x, y)) {
        ASSERT_EQ(frame.at(x, y), kWhite) << x << "," << y;
      }
    }
  }
}

TEST_F(FrmSplashTest, LeftLineIsHiddenUnderTheTallPicture) {
  const Image& frame = firstFrame();
  const Image image3 = unpack(kImage3Picture);
  // Where the left line would show, the picture shows instead, and the
  // picture itself has no black column there.
  for (int y = 2; y <= 234; ++y) {
    for (int x = 0; x <= 2; ++x) {
      ASSERT_EQ(frame.at(x, y), image3.at(x, y));
      // Gives the equality above its force: if the picture were black here, a matching pixel could
      // just as well belong to the line.
      ASSERT_NE(frame.at(x, y), kBlack) << x << "," << y;
    }
  }
}

TEST_F(FrmSplashTest, LabelTextStaysInsideItsRectangles) {
  if (!fontAvailable()) GTEST_SKIP() << "no font installed";
  const Image& frame = firstFrame();
  int inkPixels = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = kImage3.width; x < kRightLine.x; ++x) {
      // With the lines and the small picture skipped, a pixel that is not white can only be label
      // ink or a stray mark.
      if (y < kTopLine.height || y >= kBottomLine.y || inside(kImage1, x, y)) continue;
      if (frame.at(x, y) == kWhite) continue;
      ++inkPixels;
      ASSERT_TRUE(inside(kLabel1, x, y) || inside(kLabel2, x, y)) << x << "," << y;
    }
  }
  // Without a minimum, a window with no text at all would pass the loop above.
  EXPECT_GT(inkPixels, 200);
}

TEST_F(FrmSplashTest, VersionLineStartsBelowAndRightOfTheProductName) {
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
  // 88 is the distance between the label rectangles, 304 - 216; the 28 used for the rows is 88 -
  // 60.
  EXPECT_GE(version->x - kLabel1.x, 88);
  EXPECT_LE(version->x - kLabel1.x, 88 + 3);
  EXPECT_GE(version->y - kLabel1.y, 28);
  EXPECT_LE(version->y - kLabel1.y, 28 + 6);
  // The product name wraps onto a second line within its rectangle.
  EXPECT_GT(name->height, 25);
  EXPECT_LE(name->y + name->height, kLabel1.y + kLabel1.height);
}

TEST_F(FrmSplashTest, NeitherLabelHidesTheOther) {
  if (!fontAvailable()) GTEST_SKIP() << "no font installed";
  const Image& frame = firstFrame();
  const Image name = labelAlone(kLabel1, "Morvelto Ruvuzavizer", kLabel1Font);
  const Image version = labelAlone(kLabel2, "Version 2.0", kLabel2Font);
  // Black text blended over white only darkens: every pixel of the window is
  // at least as dark as each label drawn alone, so no label paints over the
  // other's glyphs, and it is white exactly where neither has ink.
  for (int y = kLabel1.y; y < kLabel2.y + kLabel2.height; ++y) {
    // The columns of kLabel1, 216 to 404, include those of kLabel2, 304 to 396, and the rows run
    // from 60 to 112, so the loops cover both rectangles.
    for (int x = kLabel1.x; x < kLabel1.x + kLabel1.width; ++x) {
      const Pixel shown = frame.at(x, y);
      // Black over white gives greys with equal channels, so the low byte alone tells how dark a
      // pixel is.
      const auto grey = [](Pixel p) { return p & 0xFF; };
      ASSERT_LE(grey(shown), grey(name.at(x, y))) << x << "," << y;
      ASSERT_LE(grey(shown), grey(version.at(x, y))) << x << "," << y;
      const bool anyInk = name.at(x, y) != kWhite || version.at(x, y) != kWhite;
      ASSERT_EQ(shown != kWhite, anyInk) << x << "," << y;
    }
  }
}

// A run is a count followed by three colour bytes, and a 2 x 2 picture needs runs that add up to
// exactly 4. Counts of 3 and 5 are refused, and so is a run of 0 even though the run after it
// supplies all 4 pixels.
TEST(SplashArt, UnpackRefusesRunsThatDoNotFillThePicture) {
  const std::uint8_t tooFew[] = {3, 1, 2, 3};
  const std::uint8_t tooMany[] = {5, 1, 2, 3};
  const std::uint8_t emptyRun[] = {0, 1, 2, 3, 4, 1, 2, 3};
  // One red pixel, then three blue ones: the second run starts at (1, 0) and continues into the
  // next row.
  const std::uint8_t exact[] = {1, 255, 0, 0, 3, 0, 0, 255};
  EXPECT_THROW(unpack({2, 2, tooFew}), PlatformFailure);
  EXPECT_THROW(unpack({2, 2, tooMany}), PlatformFailure);
  EXPECT_THROW(unpack({2, 2, emptyRun}), PlatformFailure);
  const Image image = unpack({2, 2, exact});
  EXPECT_EQ(image.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(image.at(1, 0), rgb(0, 0, 255));
  EXPECT_EQ(image.at(1, 1), rgb(0, 0, 255));
}

}  // namespace
}  // namespace rvz
