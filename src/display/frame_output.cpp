#include <cmath>

#include "common/failures.h"
#include "common/int16.h"
#include "display/frm_display.h"
#include "platform/load_picture.h"

namespace rvz {
namespace {

// The surface's width and height come back as floating-point numbers; every
// copy rounds them to whole pixels afresh.
int wholePixels(float size) { return static_cast<int>(roundHalfEven(static_cast<double>(size))); }

// The whole surface into the back image with its top-left at (0, y).
void copySurface(BackImage& back, const Surface& surface, int y) {
  back.bitBlt(0, y, wholePixels(surface.width()), wholePixels(surface.height()), surface.hdc());
}

}  // namespace

void FrmDisplay::drawPicture() {
  copySurface(window_->backImage(), pbDraw, 0);
  window_->present();
}

void FrmDisplay::slidePicture() {
  const float height = pbDraw.height();
  if (state.transitionFrames == 0) {
    // 0 / 0 is no number at all, which counts as an overflow.
    if (height == 0.0f) throw Overflow();
    throw DivisionByZero();
  }
  const auto step =
      static_cast<float>(static_cast<double>(height) / static_cast<double>(state.transitionFrames));

  // The back image keeps what lies below the new picture, so each frame
  // copies only the rows that land inside the window and present uploads
  // only those.
  for (Int16 i = sub16(state.transitionFrames, 1); i >= 1; --i) {
    const double offset = roundHalfEven(static_cast<double>(i) * static_cast<double>(step));
    copySurface(window_->backImage(), pbDraw, -static_cast<int>(offset));
    window_->present();
  }
  drawPicture();
}

void FrmDisplay::showBlank() {
  pbDraw.setPicture(LoadPicture(""));
  pbDraw.setBackColor(kBlack);
  pbDraw.cls();
  drawPicture();
}

}  // namespace rvz
