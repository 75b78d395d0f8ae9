#pragma once

// The cases every WindowSystem answers alike on a real screen. A platform's
// test file includes this once and instantiates WindowSystemCase with a
// maker of its rig:
//   INSTANTIATE_TEST_SUITE_P(X11, WindowSystemCase, testing::Values(WindowSystemMaker{...}), ...);

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/geometry.h"
#include "image_regions.h"
#include "pattern_picture.h"
#include "pixels/image.h"
#include "pixels/rect_copy.h"
#include "platform/window_system.h"
#include "wait_for.h"

namespace rvz::test {

// A platform's window system on a screen of the test's own, and what the
// cases need around it.
class WindowSystemRig {
 public:
  virtual ~WindowSystemRig() = default;
  virtual WindowSystem& windows() = 0;
  // The screen's size, as the test made it.
  virtual Size screenSize() = 0;
  // What the screen shows in `area`.
  virtual Image screen(Rect area) = 0;
  // Delivers the window events that are pending, waiting for none.
  virtual void deliverPending() = 0;
  // Whether a window shown later covers the earlier ones, so that taking
  // it away exposes what lay below. Not so on a compositor that puts a new
  // surface of a layer below the older ones (sway 1.7).
  virtual bool newerWindowsCover() { return true; }
};

// How a platform's test makes its rig, under a name for the test's title;
// null when the platform cannot run the cases here (the reason is skipped
// with).
struct WindowSystemMaker {
  std::string name;
  std::function<std::unique_ptr<WindowSystemRig>(std::string& skipReason)> make;
};

class WindowSystemCase : public testing::TestWithParam<WindowSystemMaker> {
 protected:
  static constexpr Pixel kRed = rgb(255, 0, 0);
  static constexpr Pixel kGreen = rgb(0, 200, 0);

  void SetUp() override {
    std::string reason;
    rig_ = GetParam().make(reason);
    if (!rig_) GTEST_SKIP() << reason;
  }

  std::unique_ptr<Window> show(Rect place, Pixel background) {
    return rig_->windows().showWindow(WindowSpec{"Window system case", place, background, {}});
  }

  Image screen(Rect area) { return rig_->screen(area); }

  // Delivers events until `condition` holds; false when it did not within
  // a few seconds.
  bool deliverUntil(const std::function<bool()>& condition) {
    return waitFor(
        [&] {
          rig_->deliverPending();
          return condition();
        },
        std::chrono::seconds(5));
  }

  // Covers `area` with a window of another colour, then takes it away:
  // what lay below is exposed.
  void coverAndUncover(Rect area) {
    auto cover = show(area, kRed);
    ASSERT_EQ(screen(area), Image(area.width, area.height, kRed));
    cover.reset();
  }

  WindowSystemRig& rig() { return *rig_; }

 private:
  std::unique_ptr<WindowSystemRig> rig_;
};

TEST_P(WindowSystemCase, PrimaryScreenIsTheWholeScreenOfOneMonitor) {
  const Size size = rig().screenSize();
  EXPECT_EQ(rig().windows().primaryScreen(), (Rect{0, 0, size.width, size.height}));
}

TEST_P(WindowSystemCase, ShownWindowIsAtItsPlaceInItsBackgroundOnReturn) {
  constexpr Rect kPlace{100, 50, 200, 120};
  const auto window = show(kPlace, kGreen);
  // No event delivered yet: showing returns with the window drawn.
  EXPECT_EQ(window->clientSize(), (Size{200, 120}));
  EXPECT_EQ(screen(kPlace), Image(200, 120, kGreen));
}

TEST_P(WindowSystemCase, PresentPutsTheBackImageOnScreenBeforeReturning) {
  constexpr Rect kPlace{40, 30, 320, 240};
  const auto window = show(kPlace, kBlack);
  Image expected = patternPicture(320, 240);
  window->bitBlt(0, 0, 320, 240, *window->upload(expected));
  window->present();
  EXPECT_EQ(screen(kPlace), expected);

  // A change of a few rows, cut off at the back image's edges: the screen
  // again equals the whole back image.
  const Image red(50, 10, kRed);
  window->bitBlt(300, 100, 50, 10, *window->upload(red));
  window->bitBlt(-30, -4, 50, 10, *window->upload(red));
  copyRect(expected.row(0), expected.size(), 300, 100, 50, 10, red);
  copyRect(expected.row(0), expected.size(), -30, -4, 50, 10, red);
  window->present();
  EXPECT_EQ(screen(kPlace), expected);
}

TEST_P(WindowSystemCase, PictureIsCopiedAsItWasHandedOver) {
  constexpr Rect kPlace{0, 0, 320, 240};
  const auto window = show(kPlace, kBlack);
  Image pixels = patternPicture(320, 240);
  const auto picture = window->upload(pixels);
  const Image handedOver = pixels;
  pixels = Image(320, 240, kRed);
  // The same picture again and again, at the offsets of a slide.
  for (const int offset : {200, 120, 0}) {
    window->bitBlt(0, -offset, 320, 240, *picture);
    window->present();
    EXPECT_EQ(screen({0, 0, 320, 240 - offset}), crop(handedOver, 0, offset, 320, 240 - offset)) << offset;
  }
}

TEST_P(WindowSystemCase, ExposedWindowIsRepaintedFromItsBackImage) {
  if (!rig().newerWindowsCover()) GTEST_SKIP() << "no window of its own covers another here";
  constexpr Rect kPlace{0, 0, 320, 240};
  const auto window = show(kPlace, kBlack);
  Image expected = patternPicture(320, 240);
  window->bitBlt(0, 0, 320, 240, *window->upload(expected));
  window->present();
  // A frame of a slide whose new picture stands right of the left edge and
  // has gone once the frame is shown.
  Image next(320, 240, kGreen);
  window->bitBlt(100, -150, 320, 240, *window->upload(next));
  copyRect(expected.row(0), expected.size(), 100, -150, 320, 240, next);
  window->present();
  ASSERT_EQ(screen(kPlace), expected);

  // Covers across the new picture's bottom edge, its left edge, and all.
  for (const Rect cover : {Rect{20, 60, 200, 100}, Rect{60, 0, 100, 240}, Rect{0, 0, 320, 240}}) {
    coverAndUncover(cover);
    EXPECT_TRUE(deliverUntil([&] { return screen(kPlace) == expected; }))
        << "not repainted as shown after a cover at " << cover.x << ", " << cover.y;
  }
}

TEST_P(WindowSystemCase, PointerFocusAndRaiseAreTakenInAnyOrder) {
  constexpr Rect kPlace{0, 0, 100, 100};
  const auto window = show(kPlace, kGreen);
  for (const Pointer pointer : {Pointer::Busy, Pointer::Invisible, Pointer::Default, Pointer::Invisible}) {
    EXPECT_NO_THROW(window->setPointer(pointer));
  }
  EXPECT_NO_THROW(window->focus());
  EXPECT_NO_THROW(window->raise());
  rig().deliverPending();
  // None of them draws: the window still shows its back image.
  EXPECT_EQ(screen(kPlace), Image(100, 100, kGreen));
}

// The maker's name, for the cases' titles.
inline std::string windowSystemName(const testing::TestParamInfo<WindowSystemMaker>& info) {
  return info.param.name;
}

}  // namespace rvz::test
