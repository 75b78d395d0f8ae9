#include "platform/x11/x11_window_system.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "common/failures.h"
#include "common/settings.h"
#include "enlarging_window_manager.h"
#include "feed_rig.h"
#include "image_checks.h"
#include "own_screen.h"
#include "picture_files.h"
#include "pixels/rect_copy.h"
#include "platform/freetype/freetype_message_box_face.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/posix/posix_event_loop.h"
#include "scoped_env.h"
#include "subprocess.h"
#include "wait_for.h"
#include "window_system_cases.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// These differ from each other, so a uniform area tells which window, or the bare screen, shows
// there.
constexpr Pixel kGreen = rgb(0, 200, 0);
constexpr Pixel kRed = rgb(255, 0, 0);
constexpr Pixel kBareScreen = rgb(0, 0, 255);
// Built beside the program.
const std::string kMessageBoxProgram =
    (std::filesystem::path(RUVUZAVIZER_BINARY).parent_path() / "ruvuzavizer-message-box").string();

// Looks at the alpha byte, the top eight bits of a pixel. An empty image counts as transparent
// too, since all_of holds for an empty range.
bool transparent(const test::PointerImage& pointer) {
  return std::all_of(pointer.pixels.begin(), pointer.pixels.end(),
                     [](std::uint32_t p) { return (p >> 24) == 0; });
}

// The X11 window system and the poll loop in this process, on a 640 x 480
// virtual display of its own.
class X11WindowSystemOnX : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    // The screen has to be up before the window system is built, which is given no display and
    // takes it from DISPLAY.
    screen = std::make_unique<test::OwnScreen>(640, 480, kBareScreen);
    probe = &screen->probe();
    windows = std::make_unique<X11WindowSystem>(loop, kApplicationTitle, kMessageBoxProgram);
  }

  // The caller must keep the result even if it has no other use for it: destroying the Window
  // takes it off the screen.
  std::unique_ptr<Window> show(const std::string& title, int x, int y, int width, int height,
                               Pixel background) {
    return windows->showWindow(WindowSpec{title, {x, y, width, height}, background, {}});
  }

  // A missing window is recorded as a failure, yet the test goes on with id 0. Inside a polled
  // condition each miss would add a failure, so call this once the window is up.
  test::XWindowId xWindow(const std::string& title) {
    const auto found = probe->findWindow(title);
    EXPECT_TRUE(found) << title;
    return found.value_or(0);
  }

  Image onScreen(int x, int y, int width, int height) {
    return test::crop(probe->screenshot(), x, y, width, height);
  }

  // Delivers the window events until `condition` holds, looking again at
  // least every 10 ms, as it may come true on the X server's side alone.
  bool deliverUntil(const std::function<bool()>& condition) {
    const Instant giveUp = loop.now() + 5s;
    // The wait ends at the earlier of the two times: with 4 ms left before giving up it lasts 4
    // ms, not 10.
    while (!condition() && loop.now() < giveUp)
      loop.waitUntil(condition, std::min(giveUp, loop.now() + 10ms));
    // Asked afresh, so a condition that came true during the last wait still counts. Conditions
    // are run many times and must bear repeating.
    return condition();
  }

  // The order matters at the end of a test: windows is destroyed first, then the loop it was built
  // on, and the screen last. The probe belongs to the screen and is not owned here.
  std::unique_ptr<test::OwnScreen> screen;
  test::X11Probe* probe = nullptr;
  PosixEventLoop loop;
  std::unique_ptr<X11WindowSystem> windows;
};

TEST_F(X11WindowSystemOnX, PrimaryScreenIsThePrimaryMonitorOfTheXScreen) {
  // One X screen shown on two monitors side by side, the right one primary.
  probe->addMonitor("LEFT", {0, 0, 400, 480}, /*primary=*/false);
  probe->addMonitor("RIGHT", {400, 0, 240, 300}, /*primary=*/true);
  EXPECT_EQ(windows->primaryScreen(), (Rect{400, 0, 240, 300}));
}

TEST_F(X11WindowSystemOnX, ShownWindowIsVisibleAtItsPlaceInItsBackgroundOnReturn) {
  const auto window = show("Placed", 100, 50, 200, 120, kGreen);
  // No event delivered yet: showing returns with the window drawn.
  EXPECT_TRUE(test::uniform(onScreen(100, 50, 200, 120), kGreen));
  // Starts at the window's right edge, 100 + 200 = 300, so a window that is too wide is noticed.
  EXPECT_TRUE(test::uniform(onScreen(300, 0, 340, 480), kBareScreen));
  EXPECT_EQ(probe->geometry(xWindow("Placed")), (test::WindowGeometry{100, 50, 200, 120}));
}

TEST_F(X11WindowSystemOnX, BackImageAndClientSizeAreWhatTheWindowManagerGave) {
  // Has to be there before the window is shown. It adds 40 and 30 to what is asked: 200 x 100
  // becomes 240 x 130.
  const test::EnlargingWindowManager manager(std::getenv("DISPLAY"), "Managed", 40, 30);
  const auto window = show("Managed", 100, 50, 200, 100, kGreen);
  EXPECT_EQ(window->clientSize(), (Size{240, 130}));
  // Shown whole in its background, the part beyond what was asked too.
  EXPECT_TRUE(test::uniform(onScreen(100, 50, 240, 130), kGreen));
  EXPECT_TRUE(test::uniform(onScreen(340, 0, 300, 480), kBareScreen));
  // The back image is as large: a copy reaches its far corner.
  window->bitBlt(0, 0, 240, 130, *window->upload(Image(240, 130, kRed)));
  // Copies go to the back image; the screen is looked at after they have been presented.
  window->present();
  EXPECT_TRUE(test::uniform(onScreen(100, 50, 240, 130), kRed));
}

TEST_F(X11WindowSystemOnX, WindowResizedFromOutsideStillShowsItsBackImage) {
  const auto window = show("Resized", 0, 0, 200, 100, kBlack);
  const Image pattern = test::patternPicture(200, 100);
  window->bitBlt(0, 0, 200, 100, *window->upload(pattern));
  window->present();

  probe->resizeWindow(xWindow("Resized"), 300, 150);
  // Waits on the server's geometry while the loop delivers events, so the window system gets the
  // chance to handle the resize before it presents.
  ASSERT_TRUE(deliverUntil([&] { return probe->geometry(xWindow("Resized")).width == 300; }));
  // Nothing is drawn anew in between: the pattern has to come from the back image as it was before
  // the resize.
  window->present();
  EXPECT_EQ(onScreen(0, 0, 200, 100), pattern);
}

TEST_F(X11WindowSystemOnX, PointersBelongToTheirWindows) {
  const auto busy = show("Busy", 0, 0, 200, 200, kWhite);
  const auto invisible = show("Invisible", 300, 0, 200, 200, kBlack);
  const auto plain = show("Plain", 0, 250, 200, 200, kGreen);
  busy->setPointer(Pointer::Busy);
  invisible->setPointer(Pointer::Invisible);
  // Set to busy first, so that the default has something to undo.
  plain->setPointer(Pointer::Busy);
  plain->setPointer(Pointer::Default);

  // A place outside all three windows, which gives the screen's own pointer to compare with.
  probe->warpPointer(600, 450);
  const test::PointerImage bare = probe->cursor();
  ASSERT_FALSE(transparent(bare));

  probe->warpPointer(100, 100);
  test::PointerImage overBusy;
  EXPECT_TRUE(deliverUntil([&] {
    overBusy = probe->cursor();
    return !transparent(overBusy) && overBusy.pixels != bare.pixels;
  })) << "no busy pointer over the busy window";

  probe->warpPointer(400, 100);
  test::PointerImage overInvisible;
  EXPECT_TRUE(deliverUntil([&] { return transparent(overInvisible = probe->cursor()); }))
      << "the pointer shows over the window with the invisible pointer";
  // An image without pixels would pass as transparent too, so the size and the hot spot are
  // checked as well.
  EXPECT_EQ(overInvisible.width, 32);
  EXPECT_EQ(overInvisible.height, 32);
  EXPECT_EQ(overInvisible.hotX, 10);
  EXPECT_EQ(overInvisible.hotY, 9);

  // Back over the first window, after the mouse focus moved twice.
  probe->warpPointer(100, 100);
  EXPECT_TRUE(deliverUntil([&] { return probe->cursor().pixels == overBusy.pixels; }));
  // Over the plain window, whose default pointer must equal the one over the bare screen.
  probe->warpPointer(100, 350);
  EXPECT_TRUE(deliverUntil([&] { return probe->cursor().pixels == bare.pixels; }));
}

TEST_F(X11WindowSystemOnX, RaiseAndActivateBringWindowsToTheFront) {
  const auto older = show("Older", 0, 0, 200, 200, kGreen);
  const auto newer = show("Newer", 100, 100, 200, 200, kRed);
  // Stacking is compared between top-level windows, so each id is first traced to its top-level
  // one.
  const test::XWindowId olderId = probe->topLevelOf(xWindow("Older"));
  const test::XWindowId newerId = probe->topLevelOf(xWindow("Newer"));
  // The order runs from the bottom up, so the later position is the higher window. An id that is
  // not listed is found at the end and counts as the highest.
  const auto above = [&](test::XWindowId upper, test::XWindowId lower) {
    const auto order = probe->stackingOrder();
    return std::find(order.begin(), order.end(), upper) > std::find(order.begin(), order.end(), lower);
  };
  ASSERT_TRUE(above(newerId, olderId));

  older->raise();
  EXPECT_TRUE(deliverUntil([&] { return above(olderId, newerId); }));
  // The square from 100 to 200 both ways is where the two windows overlap, so its colour tells
  // which one is in front.
  EXPECT_TRUE(deliverUntil([&] { return test::uniform(onScreen(100, 100, 100, 100), kGreen); }));

  // What a second start asks for: the newest open window comes up.
  windows->activate();
  EXPECT_TRUE(deliverUntil([&] { return above(newerId, olderId); }));
  EXPECT_TRUE(deliverUntil([&] { return test::uniform(onScreen(100, 100, 200, 200), kRed); }));
}

TEST_F(X11WindowSystemOnX, FocusGoesToTheWindow) {
  const auto first = show("First", 0, 0, 100, 100, kGreen);
  const auto second = show("Second", 200, 0, 100, 100, kRed);
  first->focus();
  EXPECT_TRUE(deliverUntil([&] { return probe->focusedWindow() == xWindow("First"); }));
  // The focus must also move between two windows of the same program, not just arrive at the
  // first.
  second->focus();
  EXPECT_TRUE(deliverUntil([&] { return probe->focusedWindow() == xWindow("Second"); }));
}

TEST_F(X11WindowSystemOnX, WindowManagerCloseAsksTheProgramToEnd) {
  const auto window = show("Closed", 0, 0, 100, 100, kBlack);
  EXPECT_FALSE(loop.quitRequested());
  // The request comes in as an event, so the quit shows once the loop has delivered it.
  probe->requestClose(xWindow("Closed"));
  EXPECT_TRUE(deliverUntil([&] { return loop.quitRequested(); }));
}

TEST_F(X11WindowSystemOnX, ClosedWindowIsGoneFromTheScreen) {
  auto window = show("Gone", 0, 0, 100, 100, kRed);
  ASSERT_TRUE(probe->windowExists("Gone"));
  // Destroying the object is what closes the window; there is no separate call for it.
  window.reset();
  probe->sync();
  EXPECT_TRUE(deliverUntil([&] { return !probe->windowExists("Gone"); }));
  EXPECT_TRUE(test::uniform(onScreen(0, 0, 100, 100), kBareScreen));
  // With no window left, activation has nothing to raise.
  windows->activate();
}

TEST_F(X11WindowSystemOnX, MessageBoxStaysUpWhileWindowsAreRepaintedAndNoTimerTicksUntilAStop) {
  // Clear of the box, which is centred on the screen.
  const auto window = show("Behind", 0, 0, 120, 120, kGreen);
  // Atomic, as the handler would run on this thread while the other one reads the count.
  std::atomic<int> ticks = 0;
  const Timer counting = loop.startTimer(50ms, [&] { ++ticks; });
  // From outside, on a connection of its own: covers the window once the
  // box is up, looks whether it was repainted, then asks the program to stop.
  std::atomic<bool> boxSeen = false;
  std::atomic<bool> repainted = false;
  std::atomic<bool> tickedBehind = false;
  std::thread outside([&] {
    test::X11Probe own(std::getenv("DISPLAY"));
    boxSeen = own.waitForWindow(kApplicationTitle, 10s).has_value();
    if (boxSeen) {
      // The cover is destroyed as soon as it is made. That exposes the window below, whose red
      // area must turn green again while the box is still up.
      own.destroyWindow(own.createWindow(0, 0, 120, 120, kRed));
      repainted = test::waitFor(
          [&] { return test::uniform(test::crop(own.screenshot(), 0, 0, 120, 120), kGreen); }, 5s);
      // Ticks fall due ten times over meanwhile.
      tickedBehind = test::waitFor([&] { return ticks > 0; }, 500ms);
    }
    // Sent even if no box was seen: without a lifetime the call below could otherwise block for
    // ever.
    kill(getpid(), SIGTERM);
  });
  const Instant start = loop.now();
  windows->messageBox("Shown until a stop", std::nullopt);
  // The findings are read after the join, when the other thread can no longer change them.
  outside.join();
  EXPECT_TRUE(boxSeen);
  EXPECT_TRUE(repainted) << "the window was not repainted while the box was up";
  EXPECT_FALSE(tickedBehind) << "a timer ticked behind the box";
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(loop.stopRequested());
  EXPECT_LT(loop.now() - start, 10s);
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kApplicationTitle); }, 3s)) << "the box stayed";
}

TEST_F(X11WindowSystemOnX, MessageBoxWithALifetimeClosesByItself) {
  const Instant start = loop.now();
  windows->messageBox("Closes by itself", 1500ms);
  // The lower limit shows that the box lasted its full time, the upper one that it closed without
  // help.
  EXPECT_GE(loop.now() - start, 1500ms);
  EXPECT_LT(loop.now() - start, 10s);
  EXPECT_FALSE(loop.quitRequested());
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kApplicationTitle); }, 3s)) << "the box stayed";
}

TEST_F(X11WindowSystemOnX, MessageBoxReportingAFailedHandlerIsShownUntilAStop) {
  const Timer failing = loop.startTimer(10ms, [] { throw PlatformFailure("a handler failed"); });
  // The condition is never true, so the wait ends early through the failed handler's request to
  // quit, or else after 5 s.
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  ASSERT_TRUE(loop.quitRequested());
  // Quit and stop are two things: a failed handler sets the first alone, and the box that reports
  // it must still be shown. After a stop it is not.
  ASSERT_FALSE(loop.stopRequested());
  // No tick runs after a failed one; a watcher of its own stops the test
  // once it has seen the box, and ends with 0 if it has.
  const pid_t test = getpid();
  const pid_t watcher = fork();
  if (watcher == 0) {
    // The child opens its own connection, as the inherited one is shared with the parent.
    test::X11Probe own(std::getenv("DISPLAY"));
    const bool seen = own.waitForWindow(kApplicationTitle, 10s).has_value();
    kill(test, SIGTERM);
    // _exit skips the exit handlers and destructors copied from the parent, which could otherwise
    // act on the parent's display.
    _exit(seen ? 0 : 1);
  }
  windows->messageBox("a handler failed", std::nullopt);
  // If waitpid fails this stays -1, which does not read as a normal exit, so the check fails.
  int status = -1;
  waitpid(watcher, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the box was not shown";
}

TEST_F(X11WindowSystemOnX, MessageBoxAfterAStopIsNotShown) {
  kill(getpid(), SIGTERM);
  // The signal counts once the loop has noticed it, so the loop has to run before the box is asked
  // for.
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  ASSERT_TRUE(loop.stopRequested());
  const Instant start = loop.now();
  windows->messageBox("Nobody reads this", std::nullopt);
  EXPECT_LT(loop.now() - start, 1s);
  EXPECT_FALSE(probe->windowExists(kApplicationTitle));
}

TEST_F(X11WindowSystemOnX, MessageBoxWithoutItsProgramFails) {
  // Assigning alone would build the second window system while the first still exists; the reset
  // ends the first one beforehand.
  windows.reset();
  windows =
      std::make_unique<X11WindowSystem>(loop, kApplicationTitle, "/nonexistent/ruvuzavizer-message-box");
  EXPECT_THROW(windows->messageBox("Never shown", std::nullopt), PlatformFailure);
}

TEST(X11WindowSystemWithoutDisplay, ReportsTheDisplayUnavailable) {
  // Set before the window system is built. The test stands outside the fixture, so no virtual
  // server is started for it.
  const test::ScopedEnv display("DISPLAY", std::string(":65000"));
  PosixEventLoop loop;
  EXPECT_THROW(X11WindowSystem(loop, kApplicationTitle), DisplayUnavailable);
}

// The contract both window systems keep, on a virtual display of its own.
class X11Rig : public test::WindowSystemRig {
 public:
  X11Rig() : screen_(640, 480, kBareScreen), windows_(loop_, kApplicationTitle, kMessageBoxProgram) {}

  WindowSystem& windows() override { return windows_; }
  Size screenSize() override { return {640, 480}; }
  Image screen(Rect area) override {
    return test::crop(screen_.probe().screenshot(), area.x, area.y, area.width, area.height);
  }
  void deliverPending() override {
    // The condition is never true, so the loop handles what is waiting until the millisecond is
    // over.
    loop_.waitUntil([] { return false; }, loop_.now() + std::chrono::milliseconds(1));
  }

 private:
  // Members are built in this order: the window system needs the display up and the loop in place,
  // and goes before both at the end.
  test::OwnScreen screen_;
  PosixEventLoop loop_;
  X11WindowSystem windows_;
};

using test::WindowSystemCase;
INSTANTIATE_TEST_SUITE_P(X11, WindowSystemCase,
                         testing::Values(test::WindowSystemMaker{
                             "Xlib",
                             [](std::string& skipReason) -> std::unique_ptr<test::WindowSystemRig> {
                               // Looked up when a rig is asked for, not when the suite is
                               // registered. Without Xvfb the caller gets no rig but a reason to
                               // skip.
                               if (test::XvfbServer::available()) return std::make_unique<X11Rig>();
                               skipReason = "Xvfb is not installed";
                               return nullptr;
                             }}),
                         test::windowSystemName);

enum class Dismissal { ReturnKey, ClickOnOk, WindowManagerClose };

struct DismissalCase {
  const char* name;
  Dismissal dismissal;
};

// GoogleTest finds this by its name and the argument's type; otherwise it would print the case as
// raw bytes.
void PrintTo(const DismissalCase& c, std::ostream* os) { *os << c.name; }

// The fixture already is a testing::Test, so just the parameter interface is added to it.
class MessageBoxDismissal : public X11WindowSystemOnX, public testing::WithParamInterface<DismissalCase> {};

TEST_P(MessageBoxDismissal, ShowsItsFaceCentredAndReturnsOnceDismissed) {
  const std::string text = "The expected arguments have not been received!";
  FreetypeTextRenderer renderer;
  const MessageBoxFace face = drawMessageBoxFace(text, renderer, {640, 480});
  std::atomic<bool> shownAsDrawn = false;
  std::atomic<bool> dismissed = false;
  std::optional<test::WindowGeometry> place;
  std::thread outside([&] {
    test::X11Probe own(std::getenv("DISPLAY"));
    const auto box = own.waitForWindow(kApplicationTitle, 10s);
    if (!box) {
      kill(getpid(), SIGTERM);
      return;
    }
    place = own.geometry(*box);
    shownAsDrawn = test::waitFor(
        [&] {
          return test::crop(own.screenshot(), place->x, place->y, place->width, place->height) == face.pixels;
        },
        5s);
    test::SubprocessOptions options;
    options.env = {{"DISPLAY", std::getenv("DISPLAY")}};
    const std::string x = std::to_string(place->x + face.okButton.x + face.okButton.width / 2);
    const std::string y = std::to_string(place->y + face.okButton.y + face.okButton.height / 2);
    switch (GetParam().dismissal) {
      case Dismissal::ReturnKey:
        test::Subprocess({"xdotool", "key", "--window", std::to_string(*box), "Return"}, options)
            .waitExit(10s);
        break;
      case Dismissal::ClickOnOk:
        // Clicked only once the pointer is over the button.
        test::Subprocess({"xdotool", "mousemove", "--sync", x, y}, options).waitExit(10s);
        test::Subprocess({"xdotool", "click", "1"}, options).waitExit(10s);
        break;
      case Dismissal::WindowManagerClose:
        own.requestClose(*box);
        break;
    }
    // A box that stayed would hold the test for ever: a stop ends it.
    dismissed = test::waitFor([&] { return !own.windowExists(kApplicationTitle); }, 5s);
    if (!dismissed) kill(getpid(), SIGTERM);
  });
  const Instant start = loop.now();
  windows->messageBox(text, std::nullopt);
  outside.join();
  ASSERT_TRUE(place) << "no box";
  EXPECT_TRUE(shownAsDrawn) << "the box does not show its face";
  EXPECT_TRUE(dismissed) << "the box stayed up";
  EXPECT_EQ(*place, (test::WindowGeometry{(640 - face.pixels.width()) / 2, (480 - face.pixels.height()) / 2,
                                          face.pixels.width(), face.pixels.height()}));
  EXPECT_LT(loop.now() - start, 20s);
  EXPECT_FALSE(loop.quitRequested());
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kApplicationTitle); }, 3s)) << "the box stayed";
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxDismissal,
                         testing::Values(DismissalCase{"ReturnKey", Dismissal::ReturnKey},
                                         DismissalCase{"ClickOnOk", Dismissal::ClickOnOk},
                                         DismissalCase{"WindowManagerClose", Dismissal::WindowManagerClose}),
                         [](const testing::TestParamInfo<DismissalCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace rvz
