#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "display/display_window.h"
#include "feed_rig.h"
#include "feed_server.h"
#include "image_checks.h"
#include "picture_files.h"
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

constexpr auto kStopLimit = 3s;

// The real program (a copy beside its message box helper) on a 1920 x 1080
// virtual display, with a feed server of the test's own.
class StopOnXvfb : public test::ProgramOnScreen {
 protected:
  void SetUp() override {
    if (!openScreen(1920, 1080)) GTEST_SKIP() << "Xvfb is not installed";
    program = test::copyProgram(folder.path());
    server.setAnswer("OK\n5\n3\n");
  }

  void start(std::vector<std::string> arguments) {
    run = test::startProgram(program, xvfb->display(), folder.path() / "runtime", std::move(arguments));
  }

  // SIGTERM; the exit code if the program ended within the limit.
  std::optional<int> stopWithinLimit() {
    run->signal(SIGTERM);
    return run->waitExit(std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit));
  }

  test::FeedServer server;
  std::filesystem::path program;
  std::unique_ptr<test::Subprocess> run;
};

TEST_F(StopOnXvfb, WhileTheArgumentMessageIsUpClosesItAndEnds) {
  start({});
  ASSERT_TRUE(probe->waitForWindow(kApplicationTitle, 20s)) << "no message box\n" << run->stderrText();
  const auto status = stopWithinLimit();
  ASSERT_TRUE(status) << "still running with its box up";
  // Ended by its own hand as one closed from outside, not by a signal.
  EXPECT_EQ(*status, 0) << run->stderrText();
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kApplicationTitle); }, 2s))
      << "the box outlived the program";
  EXPECT_FALSE(probe->windowExists(kSplashTitle));
}

TEST_F(StopOnXvfb, DuringASlowFirstFetchEnds) {
  start({"7", "1", server.base() + "/slow/30000"});
  ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, 10s)) << run->stderrText();
  EXPECT_EQ(stopWithinLimit(), 0) << run->stderrText();
}

enum class Stop { TerminationSignal, WindowManagerClose };

class StopDuringASlide : public StopOnXvfb, public testing::WithParamInterface<Stop> {};

TEST_P(StopDuringASlide, EndsBetweenFrames) {
  // Speed -1080 gives 32750 frames: a slide of many seconds, which a stop
  // must not have to wait for.
  server.setAnswer("OK\n-1080\n1\n");
  test::writeSolidPicture((folder.path() / "images" / "a.png").string(), 960, 540, rgb(200, 0, 0));
  test::writeSolidPicture((folder.path() / "images" / "b.png").string(), 960, 540, rgb(0, 0, 200));
  start({"7", "0", server.base()});
  ASSERT_TRUE(test::waitFor([&] { return run->stderrText().find("good answer") != std::string::npos; }, 20s))
      << run->stderrText();
  // The first picture change comes a second after load and starts the slide.
  ASSERT_TRUE(test::waitFor([&] { return probe->screenshot().at(0, 0) == rgb(0, 0, 200); }, 10s))
      << "the slide did not begin";
  if (GetParam() == Stop::TerminationSignal) {
    EXPECT_EQ(stopWithinLimit(), 0) << run->stderrText();
  } else {
    const auto window = probe->findWindow(kDisplayTitle);
    ASSERT_TRUE(window);
    probe->requestClose(*window);
    EXPECT_EQ(run->waitExit(std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit)), 0)
        << run->stderrText();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StopDuringASlide,
                         testing::Values(Stop::TerminationSignal, Stop::WindowManagerClose),
                         [](const testing::TestParamInfo<Stop>& param) {
                           return param.param == Stop::TerminationSignal ? std::string("TerminationSignal")
                                                                         : std::string("WindowManagerClose");
                         });

// The first token fails once the display window is up: behind the error
// report nothing rotates and nobody asks the server, not even at the
// refresh due 30 s after load. Closing the window ends the program as the
// README says.
TEST_F(StopOnXvfb, NothingRunsBehindTheErrorReportAndClosingTheWindowEndsItWithZero) {
  start({"x", "0", server.base()});
  ASSERT_TRUE(probe->waitForWindow(kApplicationTitle, 20s)) << "no error report\n" << run->stderrText();
  const auto display = probe->findWindow(kDisplayTitle);
  ASSERT_TRUE(display) << "the display window is not up behind the report";
  EXPECT_FALSE(test::waitFor([&] { return !server.requests().empty(); }, 32s, 200ms))
      << "the server was asked behind the error report";
  EXPECT_TRUE(run->running());
  probe->requestClose(*display);
  EXPECT_EQ(run->waitExit(std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit)), 0)
      << run->stderrText();
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kApplicationTitle); }, 2s))
      << "the box outlived the program";
}

TEST_F(StopOnXvfb, SplashIsRepaintedWhileTheMessageBoxIsUp) {
  start({});
  const auto box = probe->waitForWindow(kApplicationTitle, 20s);
  ASSERT_TRUE(box) << "no message box\n" << run->stderrText();
  const auto splash = probe->findWindow(kSplashTitle);
  ASSERT_TRUE(splash);
  const test::WindowGeometry place = probe->geometry(*splash);
  // The splash's upper part, above the box, as it shows before and after a
  // window is dragged over it.
  const int bare = std::min(probe->geometry(*box).y - place.y, place.height);
  ASSERT_GT(bare, 50) << "the box covers the splash";
  const auto upperPart = [&] { return test::crop(probe->screenshot(), place.x, place.y, 417, bare); };
  const Image before = upperPart();
  ASSERT_EQ(test::crop(before, 0, 0, 159, bare), test::crop(unpack(kImage3Picture), 0, 0, 159, bare))
      << "the splash is not drawn there";
  constexpr Pixel kRed = rgb(255, 0, 0);
  const test::XWindowId cover = probe->createWindow(place.x, place.y, 417, bare, kRed);
  ASSERT_TRUE(test::uniform(upperPart(), kRed));
  probe->destroyWindow(cover);
  EXPECT_TRUE(test::waitFor([&] { return upperPart() == before; }, 3s))
      << "the uncovered splash was not repainted";
  EXPECT_TRUE(run->running());
  EXPECT_TRUE(probe->findWindow(kApplicationTitle));
}

}  // namespace
}  // namespace rvz
