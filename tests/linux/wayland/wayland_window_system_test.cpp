#include "platform/wayland/wayland_window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/failures.h"
#include "common/settings.h"
#include "image_checks.h"
#include "pattern_picture.h"
#include "platform/freetype/freetype_message_box_face.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/posix/posix_event_loop.h"
#include "scoped_env.h"
#include "sway.h"
#include "virtual_pointer.h"
#include "wait_for.h"
#include "window_system_cases.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kGreen = rgb(0, 200, 0);
constexpr Pixel kBareScreen = rgb(0, 0, 255);

// The two outputs of a display PC with a second screen to the right.
const std::vector<Rect> kTwoOutputs{{0, 0, 1280, 720}, {1280, 0, 1024, 768}};

// The Wayland window system and the poll loop in this process, on a sway
// of its own.
class WaylandWindowSystemOnSway : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = test::SwayServer::unavailable()) GTEST_SKIP() << *why;
    open(kTwoOutputs);
  }

  void open(const std::vector<Rect>& outputs) {
    windows.reset();
    sway = std::make_unique<test::SwayServer>(outputs, kBareScreen);
    socket = std::make_unique<test::ScopedEnv>("WAYLAND_DISPLAY", sway->socket());
    windows = std::make_unique<WaylandWindowSystem>(loop, kApplicationTitle);
  }

  std::unique_ptr<Window> show(Rect place, Pixel background) {
    return windows->showWindow(WindowSpec{"Wayland case", place, background, {}});
  }

  Image onScreen(Rect area) {
    return test::crop(sway->screenshot(), area.x, area.y, area.width, area.height);
  }

  // Delivers the window events until what the screen shows in `area` is
  // `expected`.
  bool shownUntil(Rect area, const Image& expected) {
    return test::waitFor(
        [&] {
          loop.waitUntil([] { return false; }, loop.now() + 10ms);
          return onScreen(area) == expected;
        },
        10s);
  }

  PosixEventLoop loop;
  std::unique_ptr<test::SwayServer> sway;
  std::unique_ptr<test::ScopedEnv> socket;
  std::unique_ptr<WaylandWindowSystem> windows;
};

struct PrimaryCase {
  const char* name;
  std::vector<Rect> outputs;
  Rect primary;
};

class WaylandPrimaryOutput : public testing::TestWithParam<PrimaryCase> {};

TEST_P(WaylandPrimaryOutput, IsTheOutputAtTheOriginOfTheLayout) {
  if (const auto why = test::SwayServer::unavailable()) GTEST_SKIP() << *why;
  const test::SwayServer sway(GetParam().outputs, kBareScreen);
  const test::ScopedEnv socket("WAYLAND_DISPLAY", sway.socket());
  PosixEventLoop loop;
  const WaylandWindowSystem windows(loop, kApplicationTitle);
  EXPECT_EQ(windows.primaryScreen(), GetParam().primary);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaylandPrimaryOutput,
    testing::Values(PrimaryCase{"FirstAtTheOrigin", kTwoOutputs, {0, 0, 1280, 720}},
                    PrimaryCase{
                        "SecondAtTheOrigin", {{1024, 0, 1280, 720}, {0, 0, 1024, 768}}, {0, 0, 1024, 768}}),
    [](const testing::TestParamInfo<PrimaryCase>& param) { return std::string(param.param.name); });

TEST_F(WaylandWindowSystemOnSway, WindowsLandAtTheirPlaceOnTheOutputThatHoldsIt) {
  for (const Rect place : {Rect{0, 0, 640, 360}, Rect{1280, 0, 640, 360}, Rect{1500, 300, 200, 100}}) {
    const auto window = show(place, kGreen);
    EXPECT_EQ(window->clientSize(), (Size{place.width, place.height}));
    // On return, with no event delivered.
    EXPECT_EQ(onScreen(place), Image(place.width, place.height, kGreen)) << place.x << ", " << place.y;
    // Nothing beyond it.
    EXPECT_EQ(onScreen({place.x + place.width, place.y, 1, place.height}),
              Image(1, place.height, kBareScreen));
    EXPECT_EQ(onScreen({place.x, place.y + place.height, place.width, 1}),
              Image(place.width, 1, kBareScreen));
  }
}

TEST_F(WaylandWindowSystemOnSway, PlaceNoOutputHoldsShowsNothingUntilOneDoes) {
  // Right of the second output, which ends at 2304.
  constexpr Rect kBeyond{2400, 0, 200, 100};
  const auto window = show(kBeyond, kGreen);
  EXPECT_EQ(window->clientSize(), (Size{200, 100}));
  EXPECT_FALSE(loop.quitRequested());
  // The second output grows to reach the place.
  sway->command("output HEADLESS-2 mode 1600x768");
  EXPECT_TRUE(shownUntil(kBeyond, Image(200, 100, kGreen)));
}

TEST_F(WaylandWindowSystemOnSway, WindowStaysAtItsPlaceWhenItsOutputMoves) {
  constexpr Rect kPlace{1400, 100, 200, 100};
  const auto window = show(kPlace, kGreen);
  ASSERT_EQ(onScreen(kPlace), Image(200, 100, kGreen));
  // Still holding the place, 50 pixels further right.
  sway->command("output HEADLESS-2 position 1330 0");
  EXPECT_TRUE(shownUntil(kPlace, Image(200, 100, kGreen)));
  EXPECT_TRUE(test::uniform(onScreen({1400 + 200, 100, 50, 100}), kBareScreen));
}

TEST_F(WaylandWindowSystemOnSway, OutputThatGoesAndComesBackGetsItsWindowAgain) {
  constexpr Rect kPlace{1280, 0, 512, 384};
  const auto window = show(kPlace, kBlack);
  const Image pattern = test::patternPicture(512, 384);
  window->bitBlt(0, 0, 512, 384, *window->upload(pattern));
  window->present();
  ASSERT_EQ(onScreen(kPlace), pattern);

  sway->command("output HEADLESS-2 disable");
  loop.waitUntil([] { return false; }, loop.now() + 300ms);
  EXPECT_FALSE(loop.quitRequested()) << "the output's end closed the program";
  sway->command("output HEADLESS-2 enable");
  EXPECT_TRUE(shownUntil(kPlace, pattern));
  EXPECT_FALSE(loop.quitRequested());
}

TEST_F(WaylandWindowSystemOnSway, PointersBelongToTheirWindows) {
  const auto busy = show({0, 0, 200, 200}, kWhite);
  const auto invisible = show({300, 0, 200, 200}, kBlack);
  const auto plain = show({0, 300, 200, 200}, kWhite);
  busy->setPointer(Pointer::Busy);
  invisible->setPointer(Pointer::Invisible);
  plain->setPointer(Pointer::Busy);
  plain->setPointer(Pointer::Default);
  test::VirtualPointer pointer(sway->socket());
  // What shows around the pointer's tip with the pointer at (x, y), an area
  // that stays inside the window the pointer is over.
  const auto aroundPointer = [&](int x, int y) {
    pointer.moveTo(x, y, {2304, 768});
    loop.waitUntil([] { return false; }, loop.now() + 10ms);
    return test::crop(sway->screenshot(/*withPointer=*/true), x - 2, y - 2, 40, 40);
  };
  Image overPlain;
  EXPECT_TRUE(test::waitFor([&] { return !test::uniform(overPlain = aroundPointer(100, 400), kWhite); }, 5s))
      << "no pointer over the window with the default pointer";
  Image overBusy;
  EXPECT_TRUE(test::waitFor(
      [&] {
        overBusy = aroundPointer(100, 100);
        return !test::uniform(overBusy, kWhite) && overBusy != overPlain;
      },
      5s))
      << "no busy pointer over the busy window";
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(aroundPointer(400, 100), kBlack); }, 5s))
      << "the pointer shows over the window with the invisible pointer";
}

TEST_F(WaylandWindowSystemOnSway, ClosedWindowIsGoneFromTheScreen) {
  auto window = show({0, 0, 100, 100}, kGreen);
  window.reset();
  EXPECT_TRUE(shownUntil({0, 0, 100, 100}, Image(100, 100, kBareScreen)));
}

TEST_F(WaylandWindowSystemOnSway, CompositorEndingTheConnectionAsksTheProgramToEnd) {
  const auto window = show({0, 0, 100, 100}, kGreen);
  sway->exit();
  EXPECT_TRUE(test::waitFor(
      [&] {
        loop.waitUntil([] { return false; }, loop.now() + 10ms);
        return loop.quitRequested();
      },
      10s));
  EXPECT_EQ(loop.quitReason(), QuitReason::ClosedFromOutside);
  // What is left of the window goes without a fault.
  EXPECT_NO_THROW(window->present());
}

TEST_F(WaylandWindowSystemOnSway, MessageBoxStaysUpWhileWindowsAreRepaintedAndNoTimerTicksUntilAStop) {
  // Beside the box, which is centred on the primary output.
  constexpr Rect kBehind{0, 0, 120, 120};
  const auto window = show(kBehind, kGreen);
  std::atomic<int> ticks = 0;
  const Timer counting = loop.startTimer(50ms, [&] { ++ticks; });
  std::atomic<bool> boxSeen = false;
  std::atomic<bool> tickedBehind = false;
  std::thread outside([&] {
    // The box's white face, where nothing else is white.
    boxSeen = test::waitFor([&] { return test::uniform(onScreen({630, 350, 20, 4}), kWhite); }, 10s);
    // Ticks fall due ten times over meanwhile.
    tickedBehind = test::waitFor([&] { return ticks > 0; }, 500ms);
    kill(getpid(), SIGTERM);
  });
  const Instant start = loop.now();
  windows->messageBox("Shown until a stop", std::nullopt);
  outside.join();
  EXPECT_TRUE(boxSeen);
  EXPECT_FALSE(tickedBehind) << "a timer ticked behind the box";
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(loop.stopRequested());
  EXPECT_LT(loop.now() - start, 10s);
  // The window behind kept its pixels, and the box went.
  EXPECT_EQ(onScreen(kBehind), Image(120, 120, kGreen));
  EXPECT_TRUE(shownUntil({630, 350, 20, 4}, Image(20, 4, kBareScreen)));
}

TEST_F(WaylandWindowSystemOnSway, MessageBoxWithALifetimeClosesByItself) {
  const Instant start = loop.now();
  windows->messageBox("Closes by itself", 1500ms);
  EXPECT_GE(loop.now() - start, 1500ms);
  EXPECT_LT(loop.now() - start, 10s);
  EXPECT_FALSE(loop.quitRequested());
}

TEST_F(WaylandWindowSystemOnSway, MessageBoxAfterAStopIsNotShown) {
  kill(getpid(), SIGTERM);
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  ASSERT_TRUE(loop.stopRequested());
  const Instant start = loop.now();
  windows->messageBox("Nobody reads this", std::nullopt);
  EXPECT_LT(loop.now() - start, 1s);
}

struct KeyCase {
  const char* name;
  std::vector<std::string> keys;
};

class WaylandMessageBoxKeys : public WaylandWindowSystemOnSway,
                              public testing::WithParamInterface<KeyCase> {};

TEST_P(WaylandMessageBoxKeys, BoxCentredOnThePrimaryOutputIsDismissedByItsKey) {
  const std::string text = "The expected arguments have not been received!";
  FreetypeTextRenderer renderer;
  const MessageBoxFace face = drawMessageBoxFace(text, renderer, {1280, 720});
  const Rect place{(1280 - face.pixels.width()) / 2, (720 - face.pixels.height()) / 2, face.pixels.width(),
                   face.pixels.height()};
  std::atomic<bool> shown = false;
  std::thread outside([&] {
    shown = test::waitFor([&] { return onScreen(place) == face.pixels; }, 10s);
    bool typed = false;
    try {
      if (shown) sway->typeKeys(GetParam().keys);
      typed = shown;
    } catch (const std::runtime_error& failure) {
      ADD_FAILURE() << failure.what();
    }
    // A box that stayed would hold the test for ever: a stop ends it.
    if (!typed || !test::waitFor([&] { return onScreen(place) != face.pixels; }, 5s)) kill(getpid(), SIGTERM);
  });
  windows->messageBox(text, std::nullopt);
  outside.join();
  EXPECT_TRUE(shown) << "the box did not show its face centred on output 0";
  EXPECT_FALSE(loop.stopRequested()) << "the box stayed up";
  EXPECT_TRUE(shownUntil(place, Image(place.width, place.height, kBareScreen)));
}

INSTANTIATE_TEST_SUITE_P(Table, WaylandMessageBoxKeys,
                         testing::Values(KeyCase{"Return", {"Return"}}, KeyCase{"Space", {"space"}},
                                         KeyCase{"Escape", {"Escape"}}, KeyCase{"KeypadEnter", {"KP_Enter"}}),
                         [](const testing::TestParamInfo<KeyCase>& param) {
                           return std::string(param.param.name);
                         });

// The contract every window system keeps, on a sway with one output.
class WaylandRig : public test::WindowSystemRig {
 public:
  WaylandRig()
      : sway_({{0, 0, 640, 480}}, kBareScreen),
        socket_("WAYLAND_DISPLAY", sway_.socket()),
        windows_(loop_, kApplicationTitle) {}

  WindowSystem& windows() override { return windows_; }
  Size screenSize() override { return {640, 480}; }
  Image screen(Rect area) override {
    return test::crop(sway_.screenshot(), area.x, area.y, area.width, area.height);
  }
  void deliverPending() override {
    loop_.waitUntil([] { return false; }, loop_.now() + std::chrono::milliseconds(1));
  }
  bool newerWindowsCover() override { return false; }

 private:
  test::SwayServer sway_;
  test::ScopedEnv socket_;
  PosixEventLoop loop_;
  WaylandWindowSystem windows_;
};

using test::WindowSystemCase;
INSTANTIATE_TEST_SUITE_P(Wayland, WindowSystemCase,
                         testing::Values(test::WindowSystemMaker{
                             "LayerShell",
                             [](std::string& skipReason) -> std::unique_ptr<test::WindowSystemRig> {
                               if (const auto why = test::SwayServer::unavailable()) {
                                 skipReason = *why;
                                 return nullptr;
                               }
                               return std::make_unique<WaylandRig>();
                             }}),
                         test::windowSystemName);

}  // namespace
}  // namespace rvz
