/*
 * Static forwarders let tests call the display window's private routines and touch its state
 * directly, which requires the window to grant this type friendship. State and surface come back
 * as references into the window, so they are valid only while it lives.
 */
#pragma once

#include "display/display_window.h"

namespace rvz {

// Reaches the display window's private state and routines for tests.
struct DisplayWindowProbe {
  static DisplayState& state(DisplayWindow& d) { return d.state_; }
  static Surface& surface(DisplayWindow& d) { return d.surface_; }
  static void refreshFeed(DisplayWindow& d) { d.refreshFeed(); }
  static void showPicture(DisplayWindow& d, bool advance) { d.showPicture(advance); }
  static void showBlank(DisplayWindow& d) { d.showBlank(); }
  static void drawPicture(DisplayWindow& d) { d.drawPicture(); }
  static void slidePicture(DisplayWindow& d) { d.slidePicture(); }
  static void countSecondShown(DisplayWindow& d) { d.countSecondShown(); }
  static void countRefreshTick(DisplayWindow& d) { d.countRefreshTick(); }
};

}  // namespace rvz
