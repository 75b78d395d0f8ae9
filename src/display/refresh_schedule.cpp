#include "display/display_window.h"

namespace rvz {
namespace {

// The refresh comes on the 1st tick of every 120: 30 s after load, then hourly.
constexpr Int16 kRefreshTick = 1;
constexpr Int16 kTicksPerCycle = 120;

}  // namespace

void DisplayWindow::setDisplayPoint(Int16 pointId) {
  state_.pointId = pointId;
  refreshFeed();
  window_->present();
}

void DisplayWindow::countRefreshTick() {
  refreshTicks_ = add16(refreshTicks_, 1);
  const bool scheduled = refreshTicks_ == kRefreshTick;
  if (refreshTicks_ == kTicksPerCycle) refreshTicks_ = 0;
  // Until the first good answer the screen is black: a network that comes
  // up late at boot must not leave it so until the hourly refresh. The
  // count goes on untouched, so the hourly schedule holds once one came.
  if (scheduled || !goodAnswerSeen_) refreshFeed();
}

}  // namespace rvz
