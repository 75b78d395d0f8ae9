/*
 * Works out a centred position for the splash window from the primary screen's size and shows it
 * on a white background.
 */
#include "startup/frm_splash.h"

#include "common/int16.h"
#include "display/frm_display.h"

namespace rvz {

std::unique_ptr<Window> showFrmSplash(WindowSystem& windows) {
  const Size screen = windows.primaryScreenSize();
  // Centred in twips, as the window system places a centred window.
  const double leftTwips = (screen.width * 15.0 - kSplashWidth * 15.0) / 2.0;
  const double topTwips = (screen.height * 15.0 - kSplashHeight * 15.0) / 2.0;

  WindowSpec spec;
  spec.title = kSplashTitle;
  // A screen 5 pixels wider than the splash gives 37.5 twips, or 2.5 pixels, leaving the tie to
  // roundHalfEven.
  spec.x = static_cast<int>(roundHalfEven(leftTwips / 15.0));
  spec.y = static_cast<int>(roundHalfEven(topTwips / 15.0));
  spec.width = kSplashWidth;
  spec.height = kSplashHeight;
  spec.background = kWhite;
  return windows.showWindow(spec);
}

}  // namespace rvz
