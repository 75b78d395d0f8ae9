#include "display/display_window.h"

#include <gtest/gtest.h>

#include "display_window_probe.h"
#include "fake_platform.h"

namespace rvz {
namespace {

struct GeometryCase {
  Rect screen;
  Int16 screenIndex;
  int x, y, width, height;
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, QuarterOfTheScreenSlot) {
  const auto& c = GetParam();
  fake::FakePlatform p;
  p.windows.screen = c.screen;
  Settings settings{c.screenIndex, "http://127.0.0.1:9"};
  DisplayWindow display(p.platform, settings);
  display.show();

  const auto record = p.windows.find(kDisplayTitle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->spec.place.x, c.x);
  EXPECT_EQ(record->spec.place.y, c.y);
  EXPECT_EQ(record->spec.place.width, c.width);
  EXPECT_EQ(record->spec.place.height, c.height);
  EXPECT_EQ(DisplayWindowProbe::surface(display).width(), static_cast<float>(c.width));
  EXPECT_EQ(DisplayWindowProbe::surface(display).height(), static_cast<float>(c.height));
}

INSTANTIATE_TEST_SUITE_P(Table, Geometry,
                         testing::Values(GeometryCase{{0, 0, 1920, 1080}, 0, 0, 0, 960, 540},
                                         GeometryCase{{0, 0, 1920, 1080}, 1, 1920, 0, 960, 540},
                                         GeometryCase{{0, 0, 1920, 1080}, -1, -1920, 0, 960, 540},
                                         // Odd halves round to the even pixel.
                                         GeometryCase{{0, 0, 1367, 769}, 2, 2734, 0, 684, 384},
                                         GeometryCase{{0, 0, 1365, 767}, 0, 0, 0, 682, 384},
                                         GeometryCase{{0, 0, 1920, 1080}, 32767, 62912640, 0, 960, 540},
                                         // Slots are counted from the primary screen, wherever
                                         // it lies: here right of a 1920-wide one.
                                         GeometryCase{{1920, 0, 1280, 1024}, 0, 1920, 0, 640, 512},
                                         GeometryCase{{1920, 0, 1280, 1024}, -1, 640, 0, 640, 512},
                                         GeometryCase{{1920, 0, 1280, 1024}, 1, 3200, 0, 640, 512},
                                         GeometryCase{{-800, 200, 800, 600}, 0, -800, 200, 400, 300}));

TEST(DisplayWindow, LoadsBlackWithTheInvisiblePointerAndBothTimers) {
  fake::FakePlatform p;
  Settings settings{0, "http://127.0.0.1:9"};
  DisplayWindow display(p.platform, settings);
  display.show();

  const auto record = p.windows.find(kDisplayTitle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->spec.background, kBlack);
  EXPECT_EQ(record->pointer, Pointer::Invisible);
  EXPECT_EQ(p.loop.runningTimers, 2);

  // No answer has been fetched here, so every setting and counter is still at zero.
  const auto& s = DisplayWindowProbe::state(display);
  EXPECT_EQ(s.pointId, 0);
  EXPECT_EQ(s.secondsShown, 0);
  EXPECT_EQ(s.transitionFrames, 0);
  EXPECT_EQ(s.secondsPerPicture, 0);
  EXPECT_EQ(s.playlistCount, 0);
  EXPECT_TRUE(s.playlist.empty());
  EXPECT_EQ(s.currentIndex, 0);

  // The surface starts in the active-caption-text colour.
  EXPECT_EQ(DisplayWindowProbe::surface(display).pixels().at(0, 0), kWhite);
}

}  // namespace
}  // namespace rvz
