#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "display/display_window.h"
#include "display_window_probe.h"
#include "fake_platform.h"
#include "home_picture_loader.h"
#include "image_checks.h"
#include "own_screen.h"
#include "picture_files.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/posix/posix_event_loop.h"
#include "platform/posix/posix_file_system.h"
#include "platform/x11/x11_window_system.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// The display window covers the top-left quarter of the 640 x 480 screen.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

// What the bare screen around the window shows.
constexpr Pixel kBareScreen = rgb(0, 0, 255);

// The display window on the real X11 backend and event loop in this
// process, on a virtual display of its own; only the feed and the process
// services are fakes.
class FrameOutputOnX : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    screen = std::make_unique<test::OwnScreen>(640, 480, kBareScreen);
    probe = &screen->probe();
    loop = std::make_unique<PosixEventLoop>();
    http = std::make_unique<fake::FakeHttp>(log, *loop);
    windows = std::make_unique<X11WindowSystem>(*loop, kApplicationTitle);
    platform =
        std::make_unique<Platform>(Platform{*windows, *loop, *http, process, files, pictures, text, journal});
    displayWindow = std::make_unique<DisplayWindow>(*platform, settings);
    displayWindow->show();
  }

  // True once the window's place on screen holds `picture` at its top-left
  // with `beyond` where the picture does not reach, and the bare screen
  // starts right after the window.
  bool screenShows(const Image& picture, Pixel beyond) {
    probe->sync();
    Image expected(kWindowWidth + 1, kWindowHeight + 1, kBareScreen);
    for (int y = 0; y < kWindowHeight; ++y) {
      for (int x = 0; x < kWindowWidth; ++x) {
        expected.set(x, y, x < picture.width() && y < picture.height() ? picture.at(x, y) : beyond);
      }
    }
    return test::crop(probe->screenshot(), 0, 0, kWindowWidth + 1, kWindowHeight + 1) == expected;
  }

  // Runs the event loop as the program does until `condition` holds.
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const Instant deadline = loop->now() + timeout;
    loop->waitUntil(condition, deadline);
    return condition();
  }

  DisplayState& state() { return DisplayWindowProbe::state(*displayWindow); }

  std::vector<std::string> log;
  fake::FakeProcess process{log};
  PosixFileSystem files;
  FilePictureLoader pictures = test::homePictureLoader();
  FreetypeTextRenderer text;
  fake::FakeJournal journal;
  Settings settings{0, "http://127.0.0.1:9"};
  test::TempFolder folder;
  std::unique_ptr<test::OwnScreen> screen;
  test::X11Probe* probe = nullptr;
  std::unique_ptr<PosixEventLoop> loop;
  std::unique_ptr<fake::FakeHttp> http;
  std::unique_ptr<X11WindowSystem> windows;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<DisplayWindow> displayWindow;
};

TEST_F(FrameOutputOnX, SlidPictureHasItsExactPixelsFramedInBlack) {
  const Image picture = test::patternPicture(200, 150);
  const std::string path = (folder.path() / "picture.png").string();
  test::writeBytes(path, test::encodePng(picture));
  state().playlist = {path};
  state().playlistCount = 1;
  state().transitionFrames = 20;

  DisplayWindowProbe::showBlank(*displayWindow);
  EXPECT_TRUE(test::waitFor([&] { return screenShows(Image(), kBlack); }, 5s));

  DisplayWindowProbe::showPicture(*displayWindow, /*advance=*/true);
  EXPECT_TRUE(test::waitFor([&] { return screenShows(picture, kBlack); }, 5s));
}

TEST_F(FrameOutputOnX, SmallerPictureBeforeAnyBlankShowsTheInitialBackground) {
  const Image picture = test::patternPicture(100, 60);
  DisplayWindowProbe::surface(*displayWindow).setPicture(picture);
  DisplayWindowProbe::drawPicture(*displayWindow);
  EXPECT_TRUE(test::waitFor([&] { return screenShows(picture, kWhite); }, 5s));
}

TEST_F(FrameOutputOnX, PlaylistRotatesOnTheTimerWithSlides) {
  const Image first = test::patternPicture(kWindowWidth, kWindowHeight);
  const Image second(kWindowWidth, kWindowHeight, rgb(10, 120, 230));
  state().playlist = {(folder.path() / "a.jpg").string(), (folder.path() / "b.bmp").string()};
  test::writeBytes(state().playlist[0], test::encodeBmp(first));  // content decides the format
  test::writeBytes(state().playlist[1], test::encodeBmp(second));
  state().playlistCount = 2;
  state().secondsPerPicture = 1;
  state().transitionFrames = 30;

  // The first tick comes one second after load and moves on to entry 1.
  ASSERT_TRUE(runUntil([&] { return state().currentIndex == 1; }, 5s));
  EXPECT_TRUE(screenShows(second, kBlack));
  ASSERT_TRUE(runUntil([&] { return state().currentIndex == 0; }, 5s));
  EXPECT_TRUE(screenShows(first, kBlack));
}

}  // namespace
}  // namespace rvz
