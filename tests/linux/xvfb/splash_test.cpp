#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "feed_server.h"
#include "image_checks.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "startup/splash_art.h"
#include "startup/splash_window.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr int kTop = 377;

// The real program on a 1920 x 1080 virtual display. Its display window goes
// to screen slot 1, beyond the screen, and the feed answers only after 8 s,
// so the splash stays up, uncovered, for about 10 s.
class SplashOnScreen : public test::ProgramOnScreen {
 protected:
  void SetUp() override {
    if (!openScreen(1920, 1080)) GTEST_SKIP() << "Xvfb is not installed";
    const auto program = test::copyProgram(folder.path());
    server.setAnswer("OK\n5\n3\n");
    run = test::startProgram(program, xvfb->display(), folder.path() / "runtime",
                             {"7", "1", server.base() + "/slow/8000"});
    std::optional<int> found;
    ASSERT_TRUE(
        test::waitFor([&] { return (found = test::splashLeft(probe->screenshot())).has_value(); }, 10s))
        << "the splash never showed as drawn\n"
        << run->stderrText();
    left = *found;
  }

  Image splashOnScreen() { return test::crop(probe->screenshot(), left, kTop, kSplashWidth, kSplashHeight); }

  test::FeedServer server;
  std::unique_ptr<test::Subprocess> run;
  int left = 0;
};

TEST_F(SplashOnScreen, IsCentredWithItsFramePicturesAndWhiteBackground) {
  const auto window = probe->findWindow(kSplashTitle);
  ASSERT_TRUE(window);
  EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{left, kTop, 417, 326}));

  const Image shown = splashOnScreen();
  // The frame along the top, the right edge and the bottom, black.
  for (int x = 159; x < 417; ++x) {
    for (const int y : {0, 2, 322, 325}) ASSERT_EQ(shown.at(x, y), kBlack) << x << "," << y;
    ASSERT_EQ(shown.at(x, 3), x >= 414 ? kBlack : kWhite) << x;
  }
  for (int y = 0; y < 326; ++y) {
    for (const int x : {414, 416}) ASSERT_EQ(shown.at(x, y), kBlack) << x << "," << y;
  }
  // White where no element lies, between the pictures and below the labels.
  for (int y = 120; y < 170; ++y) {
    for (int x = 165; x < 410; ++x) ASSERT_EQ(shown.at(x, y), kWhite) << x << "," << y;
  }
  // Both pictures at their places, pixel for pixel; the tall one hides Line3.
  const Image image3 = unpack(kImage3Picture);
  const Image image1 = unpack(kImage1Picture);
  EXPECT_EQ(test::crop(shown, 0, 0, 159, 326), image3);
  EXPECT_EQ(test::crop(shown, 260, 176, 142, 119), image1);
}

TEST_F(SplashOnScreen, ShowsTheBusyPointerOverItOnly) {
  const auto visible = [](const std::vector<std::uint32_t>& cursor) {
    return std::any_of(cursor.begin(), cursor.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
  };
  probe->warpPointer(100, 100);
  const auto elsewhere = probe->cursorPixels();
  ASSERT_TRUE(visible(elsewhere));
  probe->warpPointer(left + 300, kTop + 150);
  std::vector<std::uint32_t> over;
  EXPECT_TRUE(test::waitFor(
      [&] {
        over = probe->cursorPixels();
        return visible(over) && over != elsewhere;
      },
      3s))
      << "over the splash the pointer is not the busy one but " << over.size() << " pixels";
  probe->warpPointer(100, 100);
  EXPECT_TRUE(test::waitFor([&] { return probe->cursorPixels() == elsewhere; }, 3s))
      << "the busy pointer stayed outside the splash";
}

TEST_F(SplashOnScreen, ClicksAndKeysChangeNothing) {
  const Image before = splashOnScreen();
  test::SubprocessOptions options;
  options.env = {{"DISPLAY", xvfb->display()}};
  for (const auto& command :
       {std::vector<std::string>{"xdotool", "mousemove", std::to_string(left + 300),
                                 std::to_string(kTop + 150), "click", "1"},
        std::vector<std::string>{"xdotool", "click", "3"},
        std::vector<std::string>{"xdotool", "key", "Return", "Escape", "a", "alt+F4"}}) {
    test::Subprocess input(command, options);
    ASSERT_EQ(input.waitExit(10s), 0) << command[1] << ": " << input.stderrText();
  }
  probe->sync();
  // Give the program the time to react: it must not, within the deadline.
  EXPECT_FALSE(test::waitFor([&] { return splashOnScreen() != before; }, 500ms))
      << "the splash changed after input";
  EXPECT_TRUE(run->running());
  EXPECT_TRUE(probe->findWindow(kSplashTitle));
}

}  // namespace
}  // namespace rvz
