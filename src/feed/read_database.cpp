#include "display/frm_display.h"

namespace rvz {

void FrmDisplay::readDatabase() {}

}  // namespace rvz
