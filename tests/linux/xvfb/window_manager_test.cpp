#include "window_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "common/settings.h"
#include "display/display_window.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "startup/splash_window.h"
#include "subprocess.h"
#include "wait_for.h"
#include "x11_probe.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kBareScreen = rgb(0, 0, 255);
// Port 9 refuses at once, so the first refresh fails and the window is black.
constexpr const char* kRefusingServer = "http://127.0.0.1:9";

struct Monitor {
  const char* name;
  Rect place;
  bool primary;
};

// An X screen as a desktop shows it on its monitors.
struct Layout {
  int width;
  int height;
  std::vector<Monitor> monitors;
  // Where the splash's top-left corner lies: its left edge is either of two
  // columns, as the centre of an odd width may be rounded either way.
  std::array<int, 2> splashLefts;
  int splashTop;
};

// One screen without RandR monitors: the whole screen is the primary one.
const Layout kOneScreen{1920, 1080, {}, {751, 752}, 377};
// A 1920 x 1080 monitor on the left and the primary, 1280 x 1024, on its
// right.
const Layout kPrimaryOnTheRight{3200,
                                1080,
                                {{"LEFT", {0, 0, 1920, 1080}, false}, {"RIGHT", {1920, 0, 1280, 1024}, true}},
                                {2351, 2352},
                                349};
constexpr Rect kRightPrimary{1920, 0, 1280, 1024};

struct ManagerCase {
  const char* name;
  test::WindowManagerKind kind;
  // A compositing manager paints the screen itself: its own background
  // over the root, and shadows beside the windows.
  bool composites;
};

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

bool contains(const Rect& outer, const test::WindowGeometry& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The first pixel, row by row, where `screen` does not show black at
// `window` (when given) and the bare screen everywhere else.
std::optional<std::string> strayPixel(const Image& screen, std::optional<Rect> window) {
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      const bool inside = window && x >= window->x && x < window->x + window->width && y >= window->y &&
                          y < window->y + window->height;
      if (screen.at(x, y) != (inside ? kBlack : kBareScreen)) {
        return std::to_string(x) + "," + std::to_string(y) + " shows " + std::to_string(screen.at(x, y));
      }
    }
  }
  return std::nullopt;
}

// The real program under a real window manager, on a virtual display of
// its own laid out on monitors as a desktop's may be.
class UnderAWindowManager : public test::ProgramOnScreen, public testing::WithParamInterface<ManagerCase> {
 protected:
  // False, with `why` told, where the manager or Xvfb is not installed.
  bool open(const Layout& layout, std::string& why) {
    if (const auto missing = test::WindowManager::unavailable(GetParam().kind)) {
      why = *missing;
      return false;
    }
    if (!openScreen(layout.width, layout.height)) {
      why = "Xvfb is not installed";
      return false;
    }
    probe->fillRoot(kBareScreen);
    for (const Monitor& monitor : layout.monitors)
      probe->addMonitor(monitor.name, monitor.place, monitor.primary);
    manager = std::make_unique<test::WindowManager>(GetParam().kind, xvfb->display(), folder.path() / "home");
    return true;
  }

  std::unique_ptr<test::Subprocess> start(std::vector<std::string> arguments) {
    return test::startProgram(RUVUZAVIZER_BINARY, xvfb->display(), folder.path() / "runtime",
                              std::move(arguments));
  }

  // The window titled `title` once the manager manages it.
  std::optional<test::XWindowId> awaitManaged(const std::string& title) {
    std::optional<test::XWindowId> window;
    const bool found = test::waitFor(
        [&] {
          window = probe->findWindow(title);
          const auto managed = probe->managedWindows();
          return window && std::find(managed.begin(), managed.end(), *window) != managed.end();
        },
        20s);
    if (!found) {
      std::string listed;
      for (const test::XWindowId w : probe->managedWindows()) listed += " " + std::to_string(w);
      ADD_FAILURE() << "\"" << title << "\" (" << (window ? std::to_string(*window) : "not shown")
                    << ") is not among the managed windows:" << listed;
      return std::nullopt;
    }
    return window;
  }

  // Whether `box` stands above each of `others` in the manager's stacking
  // and has the input focus.
  bool inFront(test::XWindowId box, const std::vector<test::XWindowId>& others) {
    const auto order = probe->managedStacking();
    const auto at = std::find(order.begin(), order.end(), box);
    if (at == order.end() || probe->focusedWindow() != box) return false;
    return std::all_of(others.begin(), others.end(), [&](test::XWindowId other) {
      const auto below = std::find(order.begin(), order.end(), other);
      return below != order.end() && below < at;
    });
  }

  // Clicks `window` where `box` does not cover it, then checks that the box
  // stays above `window` and `others`, with the focus, for a second: the
  // manager has had the time to raise whatever it raises.
  void clickBesideTheBox(test::XWindowId window, test::XWindowId box,
                         const std::vector<test::XWindowId>& others) {
    const test::WindowGeometry clicked = probe->geometry(window);
    const test::WindowGeometry frame = probe->geometry(probe->topLevelOf(box));
    const auto covered = [&](int x, int y) {
      return x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
    };
    std::optional<std::pair<int, int>> spot;
    for (const auto& [x, y] :
         {std::pair{clicked.x + 5, clicked.y + 5}, std::pair{clicked.x + clicked.width - 6, clicked.y + 5},
          std::pair{clicked.x + 5, clicked.y + clicked.height - 6},
          std::pair{clicked.x + clicked.width - 6, clicked.y + clicked.height - 6}}) {
      if (!spot && !covered(x, y)) spot = std::pair{x, y};
    }
    ASSERT_TRUE(spot) << "the box covers the whole window";
    ASSERT_TRUE(test::waitFor([&] { return inFront(box, others); }, 10s))
        << "the box came up behind a window of the program, or without the focus";
    test::SubprocessOptions options;
    options.env = {{"DISPLAY", xvfb->display()}};
    test::Subprocess click({"xdotool", "mousemove", "--sync", std::to_string(spot->first),
                            std::to_string(spot->second), "click", "1"},
                           options);
    ASSERT_EQ(click.waitExit(10s), 0) << click.stderrText();
    EXPECT_FALSE(test::waitFor([&] { return !inFront(box, others); }, 1s))
        << "the click brought the window over the box, or took its focus";
  }

  // The box's frame lies on the primary monitor.
  void expectOnThePrimary(test::XWindowId box) {
    const test::WindowGeometry frame = probe->geometry(probe->topLevelOf(box));
    EXPECT_TRUE(contains(kRightPrimary, frame))
        << "frame at " << frame.width << "x" << frame.height << "+" << frame.x << "+" << frame.y;
  }

  // Checks where the program started on `slot` puts its splash and its
  // display window, and that the screen shows the window at `visibleAt`
  // (nothing when the slot has no monitor); ends the program with the
  // manager's close where it manages the window.
  void expectSlot(const Layout& layout, int slot, Rect place, std::optional<Rect> visibleAt) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    auto run = start({"7", std::to_string(slot), kRefusingServer});
    const auto splash = probe->waitForWindow(kSplashTitle, 10s);
    ASSERT_TRUE(splash) << run->stderrText();
    const test::WindowGeometry splashPlace = probe->geometry(*splash);
    EXPECT_TRUE(splashPlace.x == layout.splashLefts[0] || splashPlace.x == layout.splashLefts[1])
        << splashPlace.x;
    EXPECT_EQ(splashPlace.y, layout.splashTop);

    const auto window = awaitDisplayWindow(*run, 20s, 20s);
    ASSERT_TRUE(window);
    EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{place.x, place.y, place.width, place.height}));
    if (!GetParam().composites) {
      std::optional<std::string> stray;
      EXPECT_TRUE(test::waitFor([&] { return !(stray = strayPixel(probe->screenshot(), visibleAt)); }, 10s))
          << "the screen shows more, or less, than the window where a monitor shows it: " << *stray;
    }
    if (visibleAt) {
      probe->askManagerToClose(*window);
      EXPECT_EQ(run->waitExit(10s), 0) << "the manager's close did not end the program\n"
                                       << run->stderrText();
    } else {
      EXPECT_EQ(run->terminate(), 0) << run->stderrText();
    }
  }

  std::unique_ptr<test::WindowManager> manager;
};

TEST_P(UnderAWindowManager, SlotsOfOneScreenLieWhereTheProgramPutsThemAndOthersShowNothing) {
  std::string why;
  if (!open(kOneScreen, why)) GTEST_SKIP() << why;
  expectSlot(kOneScreen, 0, {0, 0, 960, 540}, Rect{0, 0, 960, 540});
  expectSlot(kOneScreen, 1, {1920, 0, 960, 540}, std::nullopt);
  expectSlot(kOneScreen, -1, {-1920, 0, 960, 540}, std::nullopt);
}

TEST_P(UnderAWindowManager, SlotsAreCountedFromThePrimaryMonitorOnTheRight) {
  std::string why;
  if (!open(kPrimaryOnTheRight, why)) GTEST_SKIP() << why;
  expectSlot(kPrimaryOnTheRight, 0, {1920, 0, 640, 512}, Rect{1920, 0, 640, 512});
  // On the left monitor.
  expectSlot(kPrimaryOnTheRight, -1, {640, 0, 640, 512}, Rect{640, 0, 640, 512});
  expectSlot(kPrimaryOnTheRight, 1, {3200, 0, 640, 512}, std::nullopt);
}

TEST_P(UnderAWindowManager, BoxesStayInFrontOnThePrimaryUntilDismissed) {
  std::string why;
  if (!open(kPrimaryOnTheRight, why)) GTEST_SKIP() << why;
  {
    SCOPED_TRACE("the argument message over the splash; Escape dismisses it");
    auto run = start({"12"});
    const auto splash = awaitManaged(kSplashTitle);
    const auto box = awaitManaged(kApplicationTitle);
    ASSERT_TRUE(splash && box) << run->stderrText();
    expectOnThePrimary(*box);
    clickBesideTheBox(*splash, *box, {*splash});
    test::SubprocessOptions options;
    options.env = {{"DISPLAY", xvfb->display()}};
    // To whichever window has the focus, as a user's key goes.
    test::Subprocess key({"xdotool", "key", "Escape"}, options);
    ASSERT_EQ(key.waitExit(10s), 0) << key.stderrText();
    EXPECT_EQ(run->waitExit(10s), 2) << "Escape did not dismiss the box\n" << run->stderrText();
  }
  {
    SCOPED_TRACE("the report of a 400-character first token over both windows; the manager closes it");
    auto run = start({std::string(400, 'W'), "0", kRefusingServer});
    const auto splash = awaitManaged(kSplashTitle);
    const auto window = awaitManaged(kDisplayTitle);
    const auto box = awaitManaged(kApplicationTitle);
    ASSERT_TRUE(splash && window && box) << run->stderrText();
    expectOnThePrimary(*box);
    clickBesideTheBox(*window, *box, {*splash, *window});
    probe->askManagerToClose(*box);
    EXPECT_EQ(run->waitExit(10s), 1) << "the manager's close did not dismiss the box\n" << run->stderrText();
  }
  {
    SCOPED_TRACE("the splash closed by the manager");
    auto run = start({"7", "0", kRefusingServer});
    const auto splash = awaitManaged(kSplashTitle);
    ASSERT_TRUE(splash) << run->stderrText();
    probe->askManagerToClose(*splash);
    EXPECT_EQ(run->waitExit(10s), 0) << run->stderrText();
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnderAWindowManager,
                         testing::Values(ManagerCase{"Openbox", test::WindowManagerKind::Openbox, false},
                                         ManagerCase{"Xfwm4", test::WindowManagerKind::Xfwm4, false},
                                         ManagerCase{"Mutter", test::WindowManagerKind::Mutter, true}),
                         [](const testing::TestParamInfo<ManagerCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace rvz
