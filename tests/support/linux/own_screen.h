#pragma once

#include "pixels/image.h"
#include "scoped_env.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz::test {

// A virtual display for this test process alone: DISPLAY points at it for
// the backend under test, and the bare screen is painted so that a window
// showing black stands out from it.
class OwnScreen {
 public:
  OwnScreen(int width, int height, Pixel bareScreen)
      : xvfb_(width, height), display_("DISPLAY", xvfb_.display()), probe_(xvfb_.display()) {
    probe_.fillRoot(bareScreen);
  }

  X11Probe& probe() { return probe_; }

 private:
  XvfbServer xvfb_;
  ScopedEnv display_;
  X11Probe probe_;
};

}  // namespace rvz::test
