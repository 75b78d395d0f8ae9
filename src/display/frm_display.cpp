#include "display/frm_display.h"

#include <cmath>

#include "common/int16.h"

namespace rvz {
namespace {

// The window system's own colours for the two system colours the window uses.
constexpr Pixel kButtonText = kBlack;
constexpr Pixel kActiveCaptionText = kWhite;

constexpr Milliseconds kDisplayInterval{1000};
constexpr Milliseconds kDatabaseInterval{30000};

int twipsToPixels(float twips) {
  return static_cast<int>(roundHalfEven(static_cast<double>(twips) / static_cast<double>(kTwipsPerPixel)));
}

}  // namespace

FrmDisplay::FrmDisplay(Platform& platform, const Settings& settings)
    : platform_(platform), settings_(settings), pbDraw(0, 0, kActiveCaptionText) {}

void FrmDisplay::show() {
  // Both timers count from creation; their ticks only arrive once the
  // thread goes back to delivering events.
  timerDisplay = platform_.loop.startTimer(kDisplayInterval, [this] { timerDisplayTick(); });
  timerDatabase = platform_.loop.startTimer(kDatabaseInterval, [this] { timerDatabaseTick(); });
  formLoad();
}

void FrmDisplay::formLoad() {
  const Size screen = platform_.windows.primaryScreenSize();
  const float screenWidthTwips = static_cast<float>(screen.width) * kTwipsPerPixel;
  const float screenHeightTwips = static_cast<float>(screen.height) * kTwipsPerPixel;

  WindowSpec spec;
  spec.title = kDisplayTitle;
  spec.x = twipsToPixels(static_cast<float>(settings_.screenIndex) * screenWidthTwips);
  spec.y = 0;
  spec.width = twipsToPixels(screenWidthTwips / 2.0f);
  spec.height = twipsToPixels(screenHeightTwips / 2.0f);
  spec.background = kButtonText;

  pbDraw.setSize(spec.width, spec.height);
  state.secondsShown = 0;
  state.currentIndex = 0;

  window_ = platform_.windows.showWindow(spec);
  window_->setPointer(Pointer::Invisible);
}

}  // namespace rvz
