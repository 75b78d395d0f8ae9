#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "subprocess.h"
#include "temp_folder.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz::test {

// The base of a test that runs the real program on a virtual display of its
// own: a folder for the program's copy and its runtime files, the display
// and a probe on it.
class ProgramOnScreen : public testing::Test {
 protected:
  // Starts a width x height display and its probe; false, with nothing
  // started, where Xvfb is not installed (the caller skips).
  bool openScreen(int width, int height);

  // The display window once start-up has closed the splash; fails the test,
  // with what `run` wrote to stderr, when the window does not come within
  // `windowTimeout` or the splash does not go within `splashTimeout`.
  std::optional<XWindowId> awaitDisplayWindow(Subprocess& run, std::chrono::milliseconds windowTimeout,
                                              std::chrono::milliseconds splashTimeout);

  // Waits up to `timeout` for `second`, a start while another runs, to end;
  // fails the test unless it ends, with 0, and without ever showing its
  // splash. False when it did not end.
  bool endsWithoutItsSplash(Subprocess& second, std::chrono::milliseconds timeout);

  // Whether the top-level window `upper` stands above `lower`.
  bool stackedAbove(XWindowId upper, XWindowId lower);

  TempFolder folder;
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<X11Probe> probe;
};

}  // namespace rvz::test
