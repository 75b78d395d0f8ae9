#include "startup/splash_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/failures.h"
#include "fake_platform.h"
#include "splash_places.h"
#include "startup/splash_art.h"

namespace rvz {
namespace {

using namespace test;  // the splash's places

class SplashWindowTest : public testing::Test {
 protected:
  // The splash as the first present puts it on screen.
  const Image& firstFrame() {
    // Settings on the fake that a test wants to see in the frame must be made before this call.
    // The window and its record are kept in the fixture because the returned reference points into
    // the record's frames.
    window = showSplashWindow(fake.windows, fake.text);
    window->present();
    record = fake.windows.find(kSplashTitle);
    return record->frames.front();
  }

  fake::FakePlatform fake;
  std::unique_ptr<Window> window;
  std::shared_ptr<fake::WindowRecord> record;
};

struct PlaceCase {
  Rect screen;
  // An odd remainder cannot be split evenly, so either neighbouring pixel is accepted: (1920 -
  // 417) / 2 is 751.5, giving 751 or 752. The height divides exactly, (1080 - 326) / 2 = 377, so
  // one value is enough.
  int leftLow, leftHigh, top;
};

class SplashWindowPlace : public SplashWindowTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(SplashWindowPlace, IsCentredOnThePrimaryScreen) {
  const auto& c = GetParam();
  fake.windows.screen = c.screen;
  window = showSplashWindow(fake.windows, fake.text);
  const WindowSpec& spec = fake.windows.find(kSplashTitle)->spec;
  EXPECT_GE(spec.place.x, c.leftLow);
  EXPECT_LE(spec.place.x, c.leftHigh);
  EXPECT_EQ(spec.place.y, c.top);
  EXPECT_EQ(spec.place.width, 417);
  EXPECT_EQ(spec.place.height, 326);
  EXPECT_EQ(spec.background, kWhite);
}

INSTANTIATE_TEST_SUITE_P(Screens, SplashWindowPlace,
                         testing::Values(PlaceCase{{0, 0, 1920, 1080}, 751, 752, 377},
                                         PlaceCase{{0, 0, 1280, 1024}, 431, 432, 349},
                                         PlaceCase{{0, 0, 417, 326}, 0, 0, 0},
                                         // The primary monitor right of another one.
                                         PlaceCase{{1920, 0, 1280, 1024}, 2351, 2352, 349},
                                         PlaceCase{{-1280, 100, 1280, 1024}, -849, -848, 449}));

TEST_F(SplashWindowTest, FirstPresentShowsBothPicturesAtTheirPlacesPixelForPixel) {
  const Image& frame = firstFrame();
  const Image image3 = unpack(kImage3Picture);
  const Image image1 = unpack(kImage1Picture);
  // The sizes are asserted first because the loops below take their bounds from the unpacked
  // pictures, not from the layout rectangles.
  ASSERT_EQ(image3.width(), kImage3.width);
  ASSERT_EQ(image3.height(), kImage3.height);
  ASSERT_EQ(image1.width(), kImage1.width);
  ASSERT_EQ(image1.height(), kImage1.height);
  for (int y = 0; y < image3.height(); ++y) {
    // No offset is added here, so this picture must begin at the frame's top left corner.
    for (int x = 0; x < image3.width(); ++x) ASSERT_EQ(frame.at(x, y), image3.at(x, y)) << x << "," << y;
  }
  for (int y = 0; y < image1.height(); ++y) {
    for (int x = 0; x < image1.width(); ++x) {
      ASSERT_EQ(frame.at(kImage1.x + x, kImage1.y + y), image1.at(x, y)) << x << "," << y;
    }
  }
}

TEST_F(SplashWindowTest, FrameRunsAlongTopRightAndBottomOnly) {
  const Image& frame = firstFrame();
  for (int y = 0; y < frame.height(); ++y) {
    // The scan starts right of the tall picture, whose columns hold picture pixels instead of
    // background.
    for (int x = kImage3.width; x < frame.width(); ++x) {
      const bool onLine = inside(kTopLine, x, y) || inside(kRightLine, x, y) || inside(kBottomLine, x, y);
      if (onLine) {
        ASSERT_EQ(frame.at(x, y), kBlack) << x << "," << y;
      } else if (!inside(kImage1, x, y) && !inside(kLabel1, x, y) && !inside(kLabel2, x, y)) {
        ASSERT_EQ(frame.at(x, y), kWhite) << x << "," << y;
      }
    }
  }
}

TEST_F(SplashWindowTest, LeftLineIsHiddenUnderTheTallPicture) {
  const Image& frame = firstFrame();
  const Image image3 = unpack(kImage3Picture);
  // Where the left line would show, the picture shows instead, and the
  // picture itself has no black column there.
  for (int y = 2; y <= 234; ++y) {
    for (int x = 0; x <= 2; ++x) {
      // Both checks are needed: the first proves the picture is on top, the second that a black
      // line there would have been noticed.
      ASSERT_EQ(frame.at(x, y), image3.at(x, y));
      ASSERT_NE(frame.at(x, y), kBlack) << x << "," << y;
    }
  }
}

TEST_F(SplashWindowTest, LabelsAreDrawnInTheirRectanglesWithTheirFonts) {
  // An unlikely colour shows that the labels ask the system for it; a fixed black would fail.
  fake.windows.colours[SystemColour::ButtonText] = rgb(1, 2, 3);
  firstFrame();
  // The entries are in drawing order, name before version, and the count guards the two index
  // accesses.
  ASSERT_EQ(fake.text.drawn.size(), 2u);
  const auto& name = fake.text.drawn[0];
  const auto& version = fake.text.drawn[1];
  EXPECT_EQ(name.text, "Morvelto Ruvuzavizer");
  EXPECT_EQ(name.box, kLabel1);
  EXPECT_EQ(name.font.family, "Arial");
  EXPECT_TRUE(name.font.bold);
  EXPECT_EQ(name.font.pixelSize, 19);
  EXPECT_EQ(name.colour, rgb(1, 2, 3));
  EXPECT_EQ(version.text, "Version 2.0");
  EXPECT_EQ(version.box, kLabel2);
  EXPECT_EQ(version.font.pixelSize, 16);
  EXPECT_EQ(version.colour, rgb(1, 2, 3));
}

TEST_F(SplashWindowTest, FrameLinesTakeTheWindowTextColour) {
  fake.windows.colours[SystemColour::WindowText] = rgb(9, 8, 7);
  const Image& frame = firstFrame();
  EXPECT_EQ(frame.at(kRightLine.x + 1, 100), rgb(9, 8, 7));
  EXPECT_EQ(frame.at(300, kBottomLine.y + 1), rgb(9, 8, 7));
}

TEST(SplashArt, UnpackRefusesRunsThatDoNotFillThePicture) {
  // A run is four bytes, a pixel count and three colour bytes, and a 2 by 2 picture needs counts
  // adding up to exactly 4. This one covers 3 pixels and the next 5.
  const std::uint8_t tooFew[] = {3, 1, 2, 3};
  const std::uint8_t tooMany[] = {5, 1, 2, 3};
  // The counts add up to 4 here, so only the rule against a zero count can refuse it.
  const std::uint8_t emptyRun[] = {0, 1, 2, 3, 4, 1, 2, 3};
  const std::uint8_t exact[] = {1, 255, 0, 0, 3, 0, 0, 255};
  EXPECT_THROW(unpack({2, 2, tooFew}), PlatformFailure);
  EXPECT_THROW(unpack({2, 2, tooMany}), PlatformFailure);
  EXPECT_THROW(unpack({2, 2, emptyRun}), PlatformFailure);
  const Image image = unpack({2, 2, exact});
  // Runs fill row by row: one red pixel at (0, 0), then three blue ones that carry on from the
  // first row into the second.
  EXPECT_EQ(image.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(image.at(1, 0), rgb(0, 0, 255));
  EXPECT_EQ(image.at(1, 1), rgb(0, 0, 255));
}

}  // namespace
}  // namespace rvz
