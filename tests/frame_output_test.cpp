#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "common/failures.h"
#include "display/display_window.h"
#include "display_window_probe.h"
#include "fake_platform.h"
#include "feed_rig.h"
#include "pattern_picture.h"

namespace rvz {
namespace {

constexpr int kWidth = 3;
// Row y of the sliding picture holds this value, so a frame's top row tells
// which row of the picture stands there.
constexpr Pixel kRowTag = 0x800000;

Image taggedRows(int height) {
  Image picture(kWidth, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kWidth; ++x) picture.set(x, y, kRowTag + static_cast<Pixel>(y));
  }
  return picture;
}

// A shown display window whose surface is kWidth x height.
struct Display {
  fake::FakePlatform fake;
  Settings settings;
  DisplayWindow display{fake.platform, settings};
  std::shared_ptr<fake::WindowRecord> window;

  explicit Display(int height) {
    fake.windows.screen = {0, 0, 2 * kWidth, 2 * height};
    display.show();
    window = fake.windows.find(kDisplayTitle);
  }

  Surface& surface() { return DisplayWindowProbe::surface(display); }
  std::vector<Image>& frames() { return window->frames; }

  void draw(Image picture) {
    surface().setPicture(std::move(picture));
    DisplayWindowProbe::drawPicture(display);
  }
  void slide(Image picture, Int16 frames) {
    surface().setPicture(std::move(picture));
    DisplayWindowProbe::state(display).transitionFrames = frames;
    DisplayWindowProbe::slidePicture(display);
  }
};

// The offsets as the frame arithmetic defines them: a single-precision
// step, each product exact, rounded half to even.
std::vector<int> definedOffsets(int height, int frames) {
  const auto step = static_cast<float>(static_cast<double>(height) / frames);
  std::vector<int> offsets;
  for (int i = frames - 1; i >= 1; --i) offsets.push_back(static_cast<int>(std::nearbyint(i * double{step})));
  return offsets;
}

struct SlideCase {
  const char* name;
  int height;
  Int16 frames;
  std::map<int, int> offsetAt;  // i -> r, worked out by hand
};

class Slide : public testing::TestWithParam<SlideCase> {};

TEST_P(Slide, FramesFollowTheOffsetTableOverAStillPreviousFrame) {
  const SlideCase& c = GetParam();
  Display d(c.height);
  d.draw(test::patternPicture(kWidth, c.height));
  const std::size_t before = d.frames().size();
  d.slide(taggedRows(c.height), c.frames);

  const std::vector<int> expected = definedOffsets(c.height, c.frames);
  ASSERT_EQ(d.frames().size() - before, expected.size() + 1);
  for (const auto& [i, r] : c.offsetAt)
    EXPECT_EQ(expected[expected.size() - static_cast<std::size_t>(i)], r) << i;

  for (std::size_t k = 0; k < expected.size(); ++k) {
    const int r = expected[k];
    const Image& frame = d.frames()[before + k];
    const Image& previous = d.frames()[before + k - 1];
    SCOPED_TRACE(testing::Message() << "frame " << k << ", offset " << r);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The new picture's rows r.. at the top; below it, the previous
        // frame untouched, pixel by pixel.
        const Pixel want = y < c.height - r ? kRowTag + static_cast<Pixel>(y + r) : previous.at(x, y);
        ASSERT_EQ(frame.at(x, y), want) << "at " << x << ", " << y;
      }
    }
    const RowSpan uploaded = d.window->changedRows[before + k];
    EXPECT_EQ(uploaded.top, 0);
    EXPECT_EQ(uploaded.bottom, c.height - r);
  }
  EXPECT_EQ(d.frames().back(), d.surface().pixels());
  EXPECT_EQ(d.window->changedRows.back().top, 0);
  EXPECT_EQ(d.window->changedRows.back().bottom, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Slide,
    testing::Values(SlideCase{"Height10FourFrames", 10, 4, {{3, 8}, {2, 5}, {1, 2}}},
                    SlideCase{"Height600With400Frames", 600, 400, {{399, 598}, {3, 4}, {2, 3}, {1, 2}}},
                    SlideCase{"Height768With350Frames", 768, 350, {{349, 766}, {1, 2}}},
                    // 540 / 56 rounded to single precision is a little above
                    // 9.6428571, so 49 steps are just over 472.5.
                    SlideCase{"SinglePrecisionStep", 540, 56, {{49, 473}, {55, 530}}},
                    SlideCase{"TwoFramesHalfTheHeight", 10, 2, {{1, 5}}},
                    SlideCase{"TwoFramesHalfTiesToEven", 9, 2, {{1, 4}}}, SlideCase{"OneFrame", 10, 1, {}},
                    SlideCase{"NegativeFrames", 10, -5, {}}, SlideCase{"MostNegativeButOne", 10, -32767, {}}),
    [](const testing::TestParamInfo<SlideCase>& p) { return p.param.name; });

struct FailingSlideCase {
  const char* name;
  int height;
  Int16 frames;
  bool overflow;  // else a division by zero
};

class FailingSlide : public testing::TestWithParam<FailingSlideCase> {};

TEST_P(FailingSlide, FailsBeforeAnythingIsDrawn) {
  const FailingSlideCase& c = GetParam();
  Display d(c.height);
  d.draw(test::patternPicture(kWidth, c.height));
  const Image shown = d.frames().back();
  const std::size_t before = d.frames().size();
  if (c.overflow) {
    EXPECT_THROW(d.slide(taggedRows(c.height), c.frames), Overflow);
  } else {
    EXPECT_THROW(d.slide(taggedRows(c.height), c.frames), DivisionByZero);
  }
  EXPECT_EQ(d.frames().size(), before);
  if (c.height == 0) return;

  // Nothing reached the back image either: the next slide's first frame
  // still has the old picture below the new one, and its upload covers only
  // the rows that slide wrote.
  d.slide(taggedRows(c.height), 2);
  const int r = definedOffsets(c.height, 2).front();
  const Image& frame = d.frames()[before];
  for (int y = c.height - r; y < c.height; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(frame.at(x, y), shown.at(x, y)) << "at " << x << ", " << y;
  }
  EXPECT_EQ(d.window->changedRows[before].top, 0);
  EXPECT_EQ(d.window->changedRows[before].bottom, c.height - r);
}

INSTANTIATE_TEST_SUITE_P(Table, FailingSlide,
                         testing::Values(FailingSlideCase{"ZeroFrames", 10, 0, false},
                                         FailingSlideCase{"ZeroFramesZeroHeight", 0, 0, true},
                                         FailingSlideCase{"CounterStartOverflows", 10, -32768, true}),
                         [](const testing::TestParamInfo<FailingSlideCase>& p) { return p.param.name; });

TEST(DrawPicture, ShowsTheSurfaceInOneFrame) {
  Display d(6);
  const Image picture = test::patternPicture(kWidth, 6);
  d.draw(picture);
  ASSERT_EQ(d.frames().size(), 1u);
  EXPECT_EQ(d.frames().back(), picture);
  EXPECT_EQ(d.window->changedRows.back().top, 0);
  EXPECT_EQ(d.window->changedRows.back().bottom, 6);
}

TEST(SlidePicture, LastFrameEqualsDrawPicture) {
  Display sliding(10);
  Display drawing(10);
  const Image picture = test::patternPicture(2, 7);  // smaller than the surface
  sliding.draw(test::patternPicture(kWidth, 10));
  sliding.slide(picture, 7);
  drawing.draw(picture);
  EXPECT_EQ(sliding.frames().back(), drawing.frames().back());
}

TEST(ShowBlank, TurnsSurfaceAndWindowBlackWhateverWasShown) {
  Display d(6);
  d.draw(test::patternPicture(kWidth, 6));
  DisplayWindowProbe::showBlank(d.display);
  EXPECT_TRUE(test::uniform(d.frames().back(), kBlack));
  EXPECT_TRUE(test::uniform(d.surface().pixels(), kBlack));
  EXPECT_EQ(d.window->changedRows.back().bottom, 6);
}

// A picture smaller than the surface: its own pixels at the top-left, the
// surface's background colour to its right and below it.
void expectFramed(const Image& frame, const Image& picture, Pixel background) {
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const bool inside = x < picture.width() && y < picture.height();
      ASSERT_EQ(frame.at(x, y), inside ? picture.at(x, y) : background) << "at " << x << ", " << y;
    }
  }
}

TEST(ShowBlank, SmallerPictureIsFramedInTheInitialColourBeforeAndInBlackAfter) {
  Display d(6);
  const Image picture = test::patternPicture(2, 4);
  d.draw(picture);
  expectFramed(d.frames().back(), picture, kWhite);

  DisplayWindowProbe::showBlank(d.display);
  d.draw(picture);
  expectFramed(d.frames().back(), picture, kBlack);
  d.slide(picture, 3);
  expectFramed(d.frames().back(), picture, kBlack);
}

TEST(SlidePicture, LargerPictureIsCutOffAtTheSurfaceEdges) {
  Display d(4);
  const Image picture = test::patternPicture(kWidth + 2, 9);
  d.slide(picture, 2);
  const Image& frame = d.frames().back();
  ASSERT_EQ(frame.width(), kWidth);
  ASSERT_EQ(frame.height(), 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(frame.at(x, y), picture.at(x, y));
  }
}

// The surface crosses to the window system once per routine, not once per
// frame; a slide's frames all come from that one hand-over.
TEST(FrameOutput, HandsTheSurfaceToTheWindowOncePerRoutine) {
  Display d(10);
  const int shown = d.window->uploads;
  d.slide(taggedRows(10), 350);
  EXPECT_EQ(d.window->uploads, shown + 1);
  d.draw(taggedRows(10));
  EXPECT_EQ(d.window->uploads, shown + 2);
  DisplayWindowProbe::showBlank(d.display);
  EXPECT_EQ(d.window->uploads, shown + 3);
}

TEST(SlidePicture, StopsBetweenFramesOnceTheProgramIsToEnd) {
  Display d(40);
  std::size_t presented = 0;
  // The loop is asked to end while the slide runs, as a signal would.
  d.window->onPresent = [&] {
    if (++presented == 3) d.fake.loop.requestTermination();
  };
  d.slide(taggedRows(40), 30000);
  EXPECT_EQ(d.frames().size(), 3u) << "no frame after the request to end";
}

}  // namespace
}  // namespace rvz
