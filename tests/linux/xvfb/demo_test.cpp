#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "home_picture_loader.h"
#include "image_checks.h"
#include "program_start.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "xvfb.h"

namespace rvz {
namespace {

// The whole picture, as far as the limits allow.
Image decode(const std::string& path) { return test::homePictureLoader().loadPicture(path, {65536, 65536}); }

using namespace std::chrono_literals;

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 540;

Image windowArea(const Image& screen) { return test::crop(screen, 0, 0, kWindowWidth, kWindowHeight); }

// Whether the screen shows the drawn splash, with its top at 377 and its left
// edge at 751 or 752, right of the display window, which is shown before the
// first request and covers the splash's left part.
bool splashBesideTheWindow(const Image& screen) {
  const Image splash = test::drawnSplash();
  for (const int left : {751, 752}) {
    const int covered = kWindowWidth - left;
    const int width = splash.width() - covered;
    if (test::crop(screen, kWindowWidth, 377, width, splash.height()) ==
        test::crop(splash, covered, 0, width, splash.height())) {
      return true;
    }
  }
  return false;
}

// `make demo` on a machine without a display: tools/demo starts its own
// virtual display, takes its four screenshots and ends by itself. One run
// lasts past the refresh 30 s after the window loaded, so one test checks all
// it leaves behind.
TEST(DemoWithoutDisplay, EndsByItselfWithScreenshotsShowingWhatTheirNamesSay) {
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempFolder folder;
  test::SubprocessOptions options;
  options.unsetEnv = {"DISPLAY"};
  test::Subprocess demo(
      {std::string(PROJECT_SOURCE_DIR) + "/tools/demo", "--program", RUVUZAVIZER_BINARY, "--folder",
       (folder.path() / "demo").string(), "--output", (folder.path() / "shots").string()},
      options);
  ASSERT_EQ(demo.waitExit(120s), 0) << demo.stdoutText() << demo.stderrText();

  const auto shot = [&](const char* name) { return decode((folder.path() / "shots" / name).string()); };
  const auto sample = [&](const char* name) {
    return decode((folder.path() / "demo/images" / name).string());
  };
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "demo/ruvuzavizer"));
  const Image first = sample("01-fresh-coffee.png");
  const Image second = sample("02-city-bikes.png");
  ASSERT_EQ(first.width(), kWindowWidth);
  ASSERT_EQ(first.height(), kWindowHeight);

  const Image splash = shot("01-splash.png");
  EXPECT_EQ(splash.width(), 1920);
  EXPECT_EQ(splash.height(), 1080);
  EXPECT_TRUE(splashBesideTheWindow(splash)) << "01: the splash is not at (751 or 752, 377) as drawn";

  EXPECT_EQ(windowArea(shot("02-first-picture.png")), first) << "02: not the first sample";

  const auto offset = test::slideOffset(windowArea(shot("03-mid-slide.png")), first, second);
  EXPECT_TRUE(offset) << "03: not a frame of the slide from the first sample to the second";

  EXPECT_EQ(windowArea(shot("04-black-after-refusal.png")), Image(kWindowWidth, kWindowHeight, kBlack))
      << "04: the window is not black";
}

}  // namespace
}  // namespace rvz
