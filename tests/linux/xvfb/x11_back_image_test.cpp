// GoogleTest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// clang-format off
#include "platform/x11/x11_back_image.h"
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "picture_files.h"
#include "pixels/rect_copy.h"
#include "wait_for.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// Wider than one band of a picture's way to the server takes at a time.
constexpr Size kWindow{1100, 1000};

struct DisplayCase {
  std::string name;
  int depth;
  std::vector<std::string> serverArguments;
};

// A plain X window of the display's default visual on a connection of the
// test's own, with the back image under test drawn through it.
class X11BackImageOn : public testing::TestWithParam<DisplayCase> {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<test::XvfbServer>(kWindow.width, kWindow.height, GetParam().depth,
                                              GetParam().serverArguments);
    display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWindow.width, kWindow.height, 0,
                                 0, 0);
    XMapWindow(display, window);
    ASSERT_TRUE(test::waitFor(
        [&] {
          XWindowAttributes attributes;
          XGetWindowAttributes(display, window, &attributes);
          return attributes.map_state == IsViewable;
        },
        5s));
  }
  void TearDown() override {
    if (display != nullptr) XCloseDisplay(display);
  }

  // The pixel values the server holds for `image` in the window's visual:
  // each channel's top bits where its mask puts them.
  std::vector<unsigned long> inVisual(const Image& image) const {
    const Visual& visual = *DefaultVisual(display, DefaultScreen(display));
    const auto place = [](std::uint32_t value, unsigned long mask) {
      return static_cast<unsigned long>(value >> (8 - std::popcount(mask))) << std::countr_zero(mask);
    };
    std::vector<unsigned long> values;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const Pixel p = image.at(x, y);
        values.push_back(place((p >> 16) & 0xFF, visual.red_mask) |
                         place((p >> 8) & 0xFF, visual.green_mask) | place(p & 0xFF, visual.blue_mask));
      }
    }
    return values;
  }

  std::vector<unsigned long> shown() const {
    XImage* image = XGetImage(display, window, 0, 0, kWindow.width, kWindow.height, AllPlanes, ZPixmap);
    std::vector<unsigned long> values;
    for (int y = 0; y < kWindow.height; ++y) {
      for (int x = 0; x < kWindow.width; ++x) values.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return values;
  }

  std::unique_ptr<test::XvfbServer> xvfb;
  Display* display = nullptr;
  ::Window window = 0;
};

TEST_P(X11BackImageOn, FramesAndRepaintsShowThePicturesExactly) {
  X11BackImage back(display, window, kWindow, kBlack);
  back.present();
  EXPECT_EQ(shown(), inVisual(Image(kWindow.width, kWindow.height, kBlack)));

  Image expected = test::patternPicture(kWindow.width, kWindow.height);
  back.bitBlt(0, 0, kWindow.width, kWindow.height, *back.upload(expected));
  back.present();
  ASSERT_EQ(shown(), inVisual(expected));

  // A frame of a slide of a second picture, standing right of the left edge.
  Image next(kWindow.width, kWindow.height, rgb(0, 200, 0));
  for (int y = 0; y < next.height(); y += 3)
    std::fill(next.row(y), next.row(y) + next.width(), rgb(200, 0, 90));
  back.bitBlt(300, -400, kWindow.width, kWindow.height, *back.upload(next));
  copyRect(expected.row(0), expected.size(), 300, -400, kWindow.width, kWindow.height, next);
  back.present();
  ASSERT_EQ(shown(), inVisual(expected));

  // Drawn over from outside, then repainted.
  const GC gc = XCreateGC(display, window, 0, nullptr);
  XFillRectangle(display, window, gc, 100, 500, 600, 300);
  XFreeGC(display, gc);
  back.repaint();
  XSync(display, False);
  EXPECT_EQ(shown(), inVisual(expected));
}

INSTANTIATE_TEST_SUITE_P(Displays, X11BackImageOn,
                         testing::Values(DisplayCase{"SharedMemory", 24, {}},
                                         DisplayCase{"WithoutSharedMemory", 24, {"-extension", "MIT-SHM"}},
                                         DisplayCase{"SixteenBitColour", 16, {}}),
                         [](const testing::TestParamInfo<DisplayCase>& p) { return p.param.name; });

}  // namespace
}  // namespace rvz
