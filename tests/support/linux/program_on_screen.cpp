/*
 * Drives the real program on a virtual display and judges it from outside, by its windows, exit
 * code and error output. openScreen has to succeed before the other methods are used, since they
 * go through the probe it creates. Failures are recorded without throwing, so the caller has to
 * look at the returned value before going on.
 */
#include "program_on_screen.h"

#include <algorithm>

#include "display/display_window.h"
#include "startup/splash_window.h"
#include "wait_for.h"

namespace rvz::test {

bool ProgramOnScreen::openScreen(int width, int height) {
  if (!XvfbServer::available()) return false;
  xvfb = std::make_unique<XvfbServer>(width, height);
  probe = std::make_unique<X11Probe>(xvfb->display());
  return true;
}

std::optional<XWindowId> ProgramOnScreen::awaitDisplayWindow(Subprocess& run,
                                                             std::chrono::milliseconds windowTimeout,
                                                             std::chrono::milliseconds splashTimeout) {
  const auto window = probe->waitForWindow(kDisplayTitle, windowTimeout);
  if (!window) {
    ADD_FAILURE() << "no display window\n" << run.stderrText();
    return std::nullopt;
  }
  // windowExists also counts windows that are not mapped, so a splash that is merely hidden still
  // counts as present. The display window is returned even if this wait fails.
  if (!waitFor([&] { return !probe->windowExists(kSplashTitle); }, splashTimeout)) {
    ADD_FAILURE() << "the splash stayed\n" << run.stderrText();
  }
  return window;
}

bool ProgramOnScreen::endsWithoutItsSplash(Subprocess& second, std::chrono::milliseconds timeout) {
  bool sawSplash = false;
  const bool ended = waitFor(
      [&] {
        // Looks for the splash before asking whether the run has ended, and remembers a sighting,
        // since the splash may be gone at the next poll.
        sawSplash = sawSplash || probe->windowExists(kSplashTitle);
        return !second.running();
      },
      timeout);
  if (!ended) {
    ADD_FAILURE() << "the second start did not end";
    return false;
  }
  // No waiting is needed: running() has already stored the exit code.
  EXPECT_EQ(second.waitExit(std::chrono::milliseconds(0)), 0) << second.stderrText();
  EXPECT_FALSE(sawSplash) << "the second start showed its splash";
  return true;
}

bool ProgramOnScreen::stackedAbove(XWindowId upper, XWindowId lower) {
  const auto order = probe->stackingOrder();
  const auto up = std::find(order.begin(), order.end(), upper);
  const auto down = std::find(order.begin(), order.end(), lower);
  // A later place in the order means higher up; a window missing from the list gives false.
  return up != order.end() && down != order.end() && up > down;
}

}  // namespace rvz::test
