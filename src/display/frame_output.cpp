#include "display/frm_display.h"

namespace rvz {

void FrmDisplay::drawPicture() {
  BackImage& back = window_->backImage();
  back.bitBlt(0, 0, static_cast<int>(pbDraw.width()), static_cast<int>(pbDraw.height()), pbDraw.hdc());
  window_->present();
}

void FrmDisplay::slidePicture() { drawPicture(); }

void FrmDisplay::showBlank() {
  pbDraw.setPicture(Image());
  pbDraw.setBackColor(kBlack);
  pbDraw.cls();
  drawPicture();
}

}  // namespace rvz
