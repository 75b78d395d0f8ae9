#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "display/icon_art.h"
#include "enlarging_window_manager.h"
#include "feed_rig.h"
#include "feed_server.h"
#include "image_checks.h"
#include "never_answering_resolver.h"
#include "picture_files.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "startup/splash_window.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDisplayTitle = "Plasma Sample";
// Port 9 refuses at once, so the first refresh fails and the window is black.
constexpr const char* kRefusingServer = "http://127.0.0.1:9";

// The real program on a virtual display of its own; every start of a test
// shares one runtime folder, so they meet at the instance lock.
class ProgramOnXvfb : public test::ProgramOnScreen {
 protected:
  // The width comes from a virtual call, so a derived fixture can choose another screen before its
  // test body runs, while the height stays 1080.
  void SetUp() override {
    if (!openScreen(screenWidth(), 1080)) GTEST_SKIP() << "Xvfb is not installed";
  }

  virtual int screenWidth() const { return 1920; }

  // The runtime folder is the same for each call within one test. Without that, two starts would
  // not compete for the same lock and the single-instance tests would prove nothing.
  std::unique_ptr<test::Subprocess> start(std::vector<std::string> arguments) {
    return test::startProgram(RUVUZAVIZER_BINARY, xvfb->display(), folder.path() / "runtime",
                              std::move(arguments));
  }

  // The display window once start-up has closed the splash.
  std::optional<test::XWindowId> awaitDisplayWindow(test::Subprocess& run) {
    return ProgramOnScreen::awaitDisplayWindow(run, 20s, 20s);
  }

  // Looks at the top left 960x540 of the screen, which is the window's area only for slot 0 on a
  // 1920-wide screen. It reads the screen and not the window, so anything lying on top counts too.
  bool displayAreaIs(Pixel color) {
    return test::uniform(test::crop(probe->screenshot(), 0, 0, 960, 540), color);
  }
};

TEST_F(ProgramOnXvfb, DisplayWindowIsBlackBorderlessAtItsPlaceWithAnInvisiblePointer) {
  // A root colour that differs from the window's black, so that uncovered screen can be told from
  // the window.
  constexpr Pixel kBareScreen = rgb(0, 0, 255);
  probe->fillRoot(kBareScreen);
  auto run = start({"12", "0", kRefusingServer});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{0, 0, 960, 540}));
  EXPECT_TRUE(test::waitFor([&] { return displayAreaIs(kBlack); }, 10s)) << "the window is not black";
  // Exactly its area: the bare screen right beside and below it.
  const Image screen = probe->screenshot();
  // Two strips enclose the window: x 960 to 1919 over the full height, and y 540 to 1079 below it.
  // A border or an oversized window would leave other pixels in one of them.
  EXPECT_TRUE(test::uniform(test::crop(screen, 960, 0, 960, 1080), kBareScreen));
  EXPECT_TRUE(test::uniform(test::crop(screen, 0, 540, 960, 540), kBareScreen));

  // The pointer is first read over the bare root, to have an image to compare with after it has
  // been over the window and left again.
  probe->warpPointer(1500, 900);
  const test::PointerImage elsewhere = probe->cursor();
  probe->warpPointer(480, 270);
  // Declared outside the lambda so that the last image polled is still there for the size and hot
  // spot checks below.
  std::optional<test::PointerImage> over;
  EXPECT_TRUE(test::waitFor(
      [&] {
        over = probe->cursor();
        // The top byte of a pixel is its alpha. The pointer counts as invisible only if that is 0
        // in all its pixels, whatever their colour bits say.
        return std::all_of(over->pixels.begin(), over->pixels.end(),
                           [](std::uint32_t p) { return (p >> 24) == 0; });
      },
      5s))
      << "the pointer is visible over the display window";
  // An invisible pointer still has a size and a hot spot, so these are pinned as well: 32x32 with
  // the hot spot at (10, 9).
  EXPECT_EQ(over->width, 32);
  EXPECT_EQ(over->height, 32);
  EXPECT_EQ(over->hotX, 10);
  EXPECT_EQ(over->hotY, 9);
  // And as it was again once it leaves the window.
  probe->warpPointer(1500, 900);
  EXPECT_TRUE(test::waitFor([&] { return probe->cursor().pixels == elsewhere.pixels; }, 5s));
  EXPECT_TRUE(run->running());
}

// One row of the placement table: the slot argument as typed, the width of the virtual screen, and
// the window geometry expected from both. For slot 1 on a 3840-wide screen, x is 1 * 3840 = 3840,
// the width is 3840 / 2 = 1920 and the height is 1080 / 2 = 540. Slot 20 at 1920 would be at
// 38400, so 32767 is expected, and slot -20 gives -32768.
struct SlotCase {
  std::string slot;
  int screenWidth;
  test::WindowGeometry geometry;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter in
// failure messages, so it must stay in the namespace of SlotCase.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << "slot " << c.slot << " of " << c.screenWidth; }

class ScreenSlot : public ProgramOnXvfb, public testing::WithParamInterface<SlotCase> {
 protected:
  int screenWidth() const override { return GetParam().screenWidth; }
};

TEST_P(ScreenSlot, PlacesTheWindowOnTheTopLeftQuarterOfItsSlot) {
  auto run = start({"12", GetParam().slot, kRefusingServer});
  const auto window = probe->waitForWindow(kDisplayTitle, 20s);
  ASSERT_TRUE(window) << run->stderrText();
  EXPECT_EQ(probe->geometry(*window), GetParam().geometry);
  EXPECT_TRUE(run->running());
}

// The virtual display has one screen, as wide as the server's root; a slot
// beyond the 16-bit X coordinates stays beyond the screen instead of
// wrapping round onto it.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenSlot,
    testing::Values(SlotCase{"1", 1920, {1920, 0, 960, 540}}, SlotCase{"-1", 1920, {-1920, 0, 960, 540}},
                    SlotCase{"0", 3840, {0, 0, 1920, 540}}, SlotCase{"1", 3840, {3840, 0, 1920, 540}},
                    SlotCase{"20", 1920, {32767, 0, 960, 540}}, SlotCase{"-20", 1920, {-32768, 0, 960, 540}}),
    [](const testing::TestParamInfo<SlotCase>& param) {
      // GoogleTest allows only letters, digits and underscores in a parameter name, so a minus
      // sign is spelled out: slot "-1" at 1920 becomes "SlotMinus1Width1920".
      const std::string slot =
          param.param.slot[0] == '-' ? "Minus" + param.param.slot.substr(1) : param.param.slot;
      return "Slot" + slot + "Width" + std::to_string(param.param.screenWidth);
    });

TEST_F(ProgramOnXvfb, ArgumentMessageIsShownAndTheProgramEndsOnceItIsDismissed) {
  auto run = start({"12"});
  const auto box = probe->waitForWindow(kApplicationTitle, 20s);
  ASSERT_TRUE(box) << "no message box\n" << run->stderrText();
  // The splash stays up behind the box.
  EXPECT_TRUE(probe->findWindow(kSplashTitle).has_value());
  EXPECT_FALSE(probe->findWindow(kDisplayTitle).has_value());
  EXPECT_TRUE(run->running());

  // The key tool is a separate X client, so it has to be pointed at the virtual display, where the
  // box is.
  test::SubprocessOptions options;
  options.env = {{"DISPLAY", xvfb->display()}};
  test::Subprocess key({"xdotool", "key", "--window", std::to_string(*box), "Return"}, options);
  EXPECT_EQ(key.waitExit(10s), 0) << key.stderrText();
  // Status 2 marks the argument error, as opposed to the 0 of an orderly end.
  EXPECT_EQ(run->waitExit(10s), 2) << run->stderrText();
  EXPECT_FALSE(probe->windowExists(kDisplayTitle));
}

TEST_F(ProgramOnXvfb, SecondStartEndsAtOnceAndRaisesTheRunningDisplayWindow) {
  auto first = start({"12", "0", kRefusingServer});
  const auto window = awaitDisplayWindow(*first);
  ASSERT_TRUE(window);
  // Stacking order holds among siblings, so the comparison with the cover needs the top-level
  // window that contains the display window, which can be another one than the window found by
  // title.
  const test::XWindowId displayTop = probe->topLevelOf(*window);
  // Black has to be seen before the cover goes up and red after it. Only then does black at the
  // end prove that the window was raised and painted again.
  ASSERT_TRUE(test::waitFor([&] { return displayAreaIs(kBlack); }, 10s));

  constexpr Pixel kRed = rgb(255, 0, 0);
  const test::XWindowId cover = probe->createWindow(0, 0, 960, 540, kRed);
  ASSERT_TRUE(test::waitFor([&] { return displayAreaIs(kRed); }, 5s));

  auto second = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(endsWithoutItsSplash(*second, 10s));

  // Raised above the cover, and repainted from its back image.
  EXPECT_TRUE(test::waitFor([&] { return stackedAbove(displayTop, cover); }, 5s))
      << "the display window stayed below the cover";
  EXPECT_TRUE(test::waitFor([&] { return displayAreaIs(kBlack); }, 5s)) << "the raised window is not black";
  EXPECT_TRUE(first->running());
}

TEST_F(ProgramOnXvfb, TwoStartsAtOnceLeaveExactlyOneRunning) {
  auto one = start({"12", "0", kRefusingServer});
  auto other = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 20s)) << one->stderrText() << other->stderrText();
  ASSERT_TRUE(test::waitFor([&] { return !one->running() || !other->running(); }, 10s)) << "both still run";
  // Which start wins the lock is open, so the roles are assigned from what is seen. Had both
  // ended, the first would be taken as ended and the second as running, and the last check would
  // then fail.
  test::Subprocess& ended = one->running() ? *other : *one;
  test::Subprocess& running = one->running() ? *one : *other;
  EXPECT_EQ(ended.waitExit(0ms), 0) << ended.stderrText();
  // The other keeps running.
  EXPECT_FALSE(test::waitFor([&] { return !running.running(); }, 1s)) << running.stderrText();
}

TEST_F(ProgramOnXvfb, SurfaceCoversTheRoomTheWindowManagerGave) {
  constexpr Pixel kGreen = rgb(0, 200, 0);
  // Has to exist before the program starts, so that it is there when the window appears. It adds
  // 40 to the width and 60 to the height: 960x540 becomes the 1000x600 expected below.
  const test::EnlargingWindowManager manager(xvfb->display(), kDisplayTitle, 40, 60);
  const auto program = test::copyProgram(folder.makeFolder("copy"));
  test::writeSolidPicture((folder.path() / "copy/images/advert.png").string(), 320, 240, kGreen);
  test::FeedServer server;
  // Speed 5 and 30 seconds per picture, so the picture's turn outlasts the 20 s allowed for seeing
  // it.
  server.setAnswer("OK\n5\n30\n");
  auto run =
      test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"12", "0", server.base()});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{0, 0, 1000, 600}));
  // The picture at the top left, and the surface's own colour up to the
  // window's real edges, beyond the size asked for.
  EXPECT_TRUE(test::waitFor(
      [&] {
        // One screenshot serves all three checks, so they describe the same moment. The 320x240
        // picture, the 680x600 area to its right and the 320x360 area below it together make up
        // the whole 1000x600 window.
        const Image shown = probe->screenshot();
        return test::uniform(test::crop(shown, 0, 0, 320, 240), kGreen) &&
               test::uniform(test::crop(shown, 320, 0, 680, 600), kWhite) &&
               test::uniform(test::crop(shown, 0, 240, 320, 360), kWhite);
      },
      20s))
      << run->stderrText();
}

TEST_F(ProgramOnXvfb, DisplayWindowCarriesTheIconAtBothSizes) {
  auto run = start({"12", "0", kRefusingServer});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  test::SubprocessOptions options;
  options.env = {{"DISPLAY", xvfb->display()}};
  // As plain numbers, not drawn as a picture.
  test::Subprocess xprop(
      {"xprop", "-id", std::to_string(*window), "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON"},
      options);
  ASSERT_EQ(xprop.waitExit(10s), 0) << xprop.stderrText();
  // "_NET_WM_ICON(CARDINAL) = 16, 16, 4278190080, ...": each picture's
  // width, height and opaque ARGB pixels.
  const std::string text = xprop.stdoutText();
  const auto equals = text.find(" = ");
  ASSERT_NE(equals, std::string::npos) << text;
  std::vector<unsigned long> values;
  std::istringstream numbers(text.substr(equals + 3));
  // Splits at commas from just past the " = ". std::stoul skips the blank before a number and
  // stops at the newline after the last one.
  for (std::string number; std::getline(numbers, number, ',');) values.push_back(std::stoul(number));

  std::vector<unsigned long> expected;
  for (const RunLengthPicture* art : {&kIcon16Picture, &kIcon32Picture}) {
    const Image icon = unpack(*art);
    expected.push_back(static_cast<unsigned long>(icon.width()));
    expected.push_back(static_cast<unsigned long>(icon.height()));
    for (int y = 0; y < icon.height(); ++y) {
      // Rows from top to bottom, each from left to right, with the alpha byte set to opaque: a
      // black pixel becomes 4278190080. The 16x16 picture thus takes 2 + 256 = 258 values, and the
      // other follows directly.
      for (int x = 0; x < icon.width(); ++x) expected.push_back(0xFF000000UL | icon.at(x, y));
    }
  }
  EXPECT_EQ(values, expected);
}

TEST_F(ProgramOnXvfb, KilledInstanceDoesNotStopTheNextStart) {
  auto first = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(awaitDisplayWindow(*first));
  first->signal(SIGKILL);
  // SIGKILL cannot be caught, so the program gets no chance to tidy up. The status is reported as
  // 128 + 9 = 137.
  ASSERT_EQ(first->waitExit(10s), 128 + SIGKILL);
  // The old window must be gone first, or the search by title could find it and take it for the
  // window of the next start.
  ASSERT_TRUE(test::waitFor([&] { return !probe->windowExists(kDisplayTitle); }, 10s));

  auto next = start({"12", "0", kRefusingServer});
  EXPECT_TRUE(awaitDisplayWindow(*next));
  EXPECT_TRUE(next->running()) << next->stderrText();
}

TEST_F(ProgramOnXvfb, KilledInstanceTakesItsMessageBoxWithItAndDoesNotStopTheNextStart) {
  auto first = start({"12"});
  ASSERT_TRUE(probe->waitForWindow(kApplicationTitle, 20s)) << first->stderrText();
  // Only the program: the box's process is told by the kernel that its
  // parent has gone.
  first->signal(SIGKILL);
  ASSERT_EQ(first->waitExit(10s), 128 + SIGKILL);
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kApplicationTitle); }, 3s))
      << "the box outlived the program";

  auto next = start({"12", "0", kRefusingServer});
  EXPECT_TRUE(probe->waitForWindow(kDisplayTitle, 20s)) << next->stderrText();
  EXPECT_TRUE(next->running()) << next->stderrText();
}

class EndingSignal : public ProgramOnXvfb, public testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsTheRunningProgramCleanly) {
  auto run = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  run->signal(GetParam());
  // Status 0 shows that the program handled the signal and ended in order; death by the signal
  // itself would be reported as 128 plus its number.
  EXPECT_EQ(run->waitExit(10s), 0) << run->stderrText();
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kDisplayTitle); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Table, EndingSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& param) {
                           // Gives the short name without "SIG", such as "TERM", which is valid as
                           // a GoogleTest parameter name.
                           return std::string(sigabbrev_np(param.param));
                         });

TEST_F(ProgramOnXvfb, ClosingTheDisplayWindowFromOutsideEndsTheProgram) {
  auto run = start({"12", "0", kRefusingServer});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  probe->requestClose(*window);
  EXPECT_EQ(run->waitExit(10s), 0) << run->stderrText();
}

TEST_F(ProgramOnXvfb, SignalDuringTheSplashEndsTheProgramCleanly) {
  auto run = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(probe->waitForWindow(kSplashTitle, 20s)) << run->stderrText();
  run->signal(SIGTERM);
  // Within the pause, which waits on the event loop.
  EXPECT_EQ(run->waitExit(3s), 0) << run->stderrText();
  EXPECT_FALSE(probe->windowExists(kDisplayTitle));
}

// Run by tests/with_a_resolver_that_never_answers.sh (a test of its own):
// the first request's look-up never ends, and the stop does not wait for it.
TEST_F(ProgramOnXvfb, SignalDuringALookUpThatNeverEndsEndsTheProgramAtOnce) {
  if (!test::resolverNeverAnswers()) GTEST_SKIP() << "runs where no name look-up ends";
  auto run = start({"12", "0", test::kNeverAnsweringBase});
  ASSERT_TRUE(probe->waitForWindow(kSplashTitle, 20s)) << run->stderrText();
  // Past the splash's own 2 s: it stays for the answer that does not come.
  EXPECT_FALSE(test::waitFor([&] { return !run->running(); }, 3s));
  EXPECT_TRUE(probe->windowExists(kSplashTitle));
  run->signal(SIGTERM);
  EXPECT_EQ(run->waitExit(3s), 0) << run->stderrText();
}

TEST(ProgramWithoutDisplay, EndsWithAClearMessage) {
  test::TempFolder folder;
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {":65000", "ruvuzavizer: cannot open the X display"},
      {std::nullopt, "ruvuzavizer: no display to show on: neither WAYLAND_DISPLAY nor DISPLAY is set"}};
  for (const auto& [display, message] : cases) {
    test::SubprocessOptions options;
    options.env = {{"XDG_RUNTIME_DIR", folder.path().string()}};
    options.unsetEnv = {"WAYLAND_DISPLAY"};
    if (display) {
      options.env.emplace_back("DISPLAY", *display);
    } else {
      options.unsetEnv.emplace_back("DISPLAY");
    }
    test::Subprocess run({RUVUZAVIZER_BINARY, "12", "0", kRefusingServer}, options);
    const auto code = run.waitExit(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_NE(run.stderrText().find(message), std::string::npos) << run.stderrText();
  }
}

}  // namespace
}  // namespace rvz
