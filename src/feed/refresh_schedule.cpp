#include "display/frm_display.h"

namespace rvz {

void FrmDisplay::setDisplay(Int16 displayType) {
  state.pointId = displayType;
  window_->present();
}

void FrmDisplay::timerDatabaseTick() {}

}  // namespace rvz
