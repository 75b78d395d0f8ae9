#include "display/display_window.h"

#include "common/twips.h"
#include "display/icon_art.h"

namespace rvz {
namespace {

constexpr Milliseconds kRotationInterval{1000};
constexpr Milliseconds kRefreshInterval{30000};

}  // namespace

DisplayWindow::DisplayWindow(Platform& platform, const Settings& settings)
    : platform_(platform),
      settings_(settings),
      surface_(0, 0, platform.windows.systemColour(SystemColour::ActiveCaptionText)) {}

void DisplayWindow::show() {
  // Both timers count from creation; their ticks only arrive once the
  // thread goes back to delivering events.
  rotationTimer_ = platform_.loop.startTimer(kRotationInterval, [this] { countSecondShown(); });
  refreshTimer_ = platform_.loop.startTimer(kRefreshInterval, [this] { countRefreshTick(); });
  load();
}

void DisplayWindow::load() {
  const Rect screen = platform_.windows.primaryScreen();
  // Single precision, as the window's geometry is worked out.
  const float screenWidthTwips = static_cast<float>(pixelsToTwips(screen.width));
  const float screenHeightTwips = static_cast<float>(pixelsToTwips(screen.height));

  WindowSpec spec;
  spec.title = kDisplayTitle;
  // Slots are counted from the primary screen's left edge, at its top.
  spec.place = {screen.x + twipsToPixels(static_cast<float>(settings_.screenIndex) * screenWidthTwips),
                screen.y, twipsToPixels(screenWidthTwips / 2.0f), twipsToPixels(screenHeightTwips / 2.0f)};
  spec.background = platform_.windows.systemColour(SystemColour::ButtonText);
  spec.icons = {unpack(kIcon16Picture), unpack(kIcon32Picture)};

  state_.secondsShown = 0;
  state_.currentIndex = 0;

  window_ = platform_.windows.showWindow(spec);
  window_->setPointer(Pointer::Invisible);
  // A window manager may not give the window the size asked for; the
  // surface covers what the window really has.
  const Size client = window_->clientSize();
  surface_.setSize(client.width, client.height);
}

}  // namespace rvz
