#include "common/failures.h"
#include "common/int16.h"
#include "display/display_window.h"

namespace rvz {
namespace {

// The whole surface, as handed to the window, into the back image with its
// top-left at (0, y).
void copySurface(Window& window, const WindowPicture& picture, const Surface& surface, int y) {
  window.bitBlt(0, y, surface.width(), surface.height(), picture);
}

}  // namespace

void DisplayWindow::drawPicture() {
  const auto picture = window_->upload(surface_.pixels());
  copySurface(*window_, *picture, surface_, 0);
  window_->present();
}

void DisplayWindow::slidePicture() {
  const auto height = static_cast<float>(surface_.height());
  if (state_.transitionFrames == 0) {
    // 0 / 0 is no number at all, which counts as an overflow.
    if (height == 0.0f) throw Overflow();
    throw DivisionByZero();
  }
  // Single precision on purpose: some offsets round differently with a
  // double step.
  const auto step =
      static_cast<float>(static_cast<double>(height) / static_cast<double>(state_.transitionFrames));

  // The surface goes to the window once; each frame is then a copy of the
  // rows that land inside the window, all the window system has to put on
  // screen, while the back image keeps what lies below the new picture.
  const auto picture = window_->upload(surface_.pixels());
  for (Int16 i = sub16(state_.transitionFrames, 1); i >= 1; --i) {
    // A slide delivers no events, and a negative speed makes it tens of
    // thousands of frames long: a stop request must not wait for its end.
    if (platform_.loop.quitRequested()) return;
    const double offset = roundHalfEven(static_cast<double>(i) * static_cast<double>(step));
    copySurface(*window_, *picture, surface_, -static_cast<int>(offset));
    window_->present();
  }
  copySurface(*window_, *picture, surface_, 0);
  window_->present();
}

void DisplayWindow::showBlank() {
  surface_.setPicture(Image());
  surface_.setBackColor(kBlack);
  surface_.clear();
  drawPicture();
}

}  // namespace rvz
