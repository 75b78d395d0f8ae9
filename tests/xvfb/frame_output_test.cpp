#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "display/frm_display.h"
#include "fake_platform.h"
#include "frm_display_probe.h"
#include "picture_files.h"
#include "platform/posix_event_loop.h"
#include "platform/sdl_window_system.h"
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

// DISPLAY for this process while it lives, as it was afterwards.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& value) {
    if (const char* old = std::getenv("DISPLAY")) previous_ = old;
    ::setenv("DISPLAY", value.c_str(), 1);
  }
  ~DisplayVariable() {
    if (previous_) {
      ::setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  DisplayVariable(const DisplayVariable&) = delete;
  DisplayVariable& operator=(const DisplayVariable&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The display window on the real SDL backend and event loop in this
// process, on a virtual display of its own; only the feed and the process
// services are fakes.
class FrameOutputOnX : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<test::XvfbServer>(640, 480);
    display = std::make_unique<DisplayVariable>(xvfb->display());
    loop = std::make_unique<PosixEventLoop>();
    windows = std::make_unique<SdlWindowSystem>(*loop, kApplicationTitle);
    platform = std::make_unique<Platform>(Platform{*windows, *loop, http, process});
    frmDisplay = std::make_unique<FrmDisplay>(*platform, settings);
    frmDisplay->show();
    probe = std::make_unique<test::X11Probe>(xvfb->display());
  }

  // Surface and window pixels for a picture at the top-left, `beyond` where
  // it does not reach; true once the screen holds exactly that.
  bool screenShows(const Image& picture, Pixel beyond) {
    probe->sync();
    const Image screen = probe->screenshot();
    for (int y = 0; y < kWindowHeight; ++y) {
      for (int x = 0; x < kWindowWidth; ++x) {
        const bool inside = x < picture.width() && y < picture.height();
        if (screen.at(x, y) != (inside ? picture.at(x, y) : beyond)) return false;
      }
    }
    return true;
  }

  // Runs the event loop as the program does until `condition` holds.
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const Instant deadline = loop->now() + timeout;
    while (!condition()) {
      if (loop->now() >= deadline) return false;
      loop->waitForEvents(deadline);
    }
    return true;
  }

  DisplayState& state() { return FrmDisplayProbe::state(*frmDisplay); }

  std::vector<std::string> log;
  fake::FakeHttp http{log};
  fake::FakeProcess process{log};
  Settings settings{0, "http://127.0.0.1:9"};
  test::TempFolder folder;
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<DisplayVariable> display;
  std::unique_ptr<PosixEventLoop> loop;
  std::unique_ptr<SdlWindowSystem> windows;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<FrmDisplay> frmDisplay;
  std::unique_ptr<test::X11Probe> probe;
};

TEST_F(FrameOutputOnX, SlidPictureHasItsExactPixelsFramedInBlack) {
  const Image picture = test::patternPicture(200, 150);
  const std::string path = (folder.path() / "picture.png").string();
  test::writeBytes(path, test::encodePng(picture));
  state().playlist = {path};
  state().playlistCount = 1;
  state().transitionFrames = 20;

  FrmDisplayProbe::showBlank(*frmDisplay);
  EXPECT_TRUE(test::waitFor([&] { return screenShows(Image(), kBlack); }, 5s));

  FrmDisplayProbe::showPicture(*frmDisplay, /*advance=*/true);
  EXPECT_TRUE(test::waitFor([&] { return screenShows(picture, kBlack); }, 5s));
}

TEST_F(FrameOutputOnX, SmallerPictureBeforeAnyBlankShowsTheInitialBackground) {
  const Image picture = test::patternPicture(100, 60);
  FrmDisplayProbe::pbDraw(*frmDisplay).setPicture(picture);
  FrmDisplayProbe::drawPicture(*frmDisplay);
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
