#include "display/frm_display.h"

namespace rvz {

void FrmDisplay::timerDisplayTick() {}

void FrmDisplay::showPicture(bool /*advance*/) { showBlank(); }

}  // namespace rvz
