/*
 * Forwards to private members of FrmDisplay, which compiles only while that class names this
 * struct a friend.
 */
#pragma once

#include "display/frm_display.h"

namespace rvz {

// Reaches the display window's private state and routines for tests.
struct FrmDisplayProbe {
  // This and the next two return references into the window: a test's writes change it directly,
  // and they must not outlive it.
  static DisplayState& state(FrmDisplay& d) { return d.state; }
  static Surface& pbDraw(FrmDisplay& d) { return d.pbDraw; }
  static Int16& databaseTicks(FrmDisplay& d) { return d.databaseTicks; }
  static void readDatabase(FrmDisplay& d) { d.readDatabase(); }
  static void showPicture(FrmDisplay& d, bool advance) { d.showPicture(advance); }
  static void showBlank(FrmDisplay& d) { d.showBlank(); }
  static void drawPicture(FrmDisplay& d) { d.drawPicture(); }
  static void slidePicture(FrmDisplay& d) { d.slidePicture(); }
  // Runs the tick routine at once, without any timer falling due.
  static void timerDisplayTick(FrmDisplay& d) { d.timerDisplayTick(); }
  static void timerDatabaseTick(FrmDisplay& d) { d.timerDatabaseTick(); }
};

}  // namespace rvz
