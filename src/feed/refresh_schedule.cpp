#include "display/frm_display.h"

namespace rvz {
namespace {

// The refresh comes on the 1st tick of every 120: 30 s after load, then hourly.
constexpr Int16 kRefreshTick = 1;
constexpr Int16 kTicksPerCycle = 120;

}  // namespace

void FrmDisplay::setDisplay(Int16 displayType) {
  state.pointId = displayType;
  readDatabase();
  window_->present();
}

void FrmDisplay::timerDatabaseTick() {
  databaseTicks = add16(databaseTicks, 1);
  if (databaseTicks == kRefreshTick) {
    readDatabase();
  } else if (databaseTicks == kTicksPerCycle) {
    databaseTicks = 0;
  }
}

}  // namespace rvz
