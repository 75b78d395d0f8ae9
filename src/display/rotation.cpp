#include "common/failures.h"
#include "common/int16.h"
#include "display/display_window.h"

namespace rvz {
namespace {

const std::string& entryAt(const std::vector<std::string>& playlist, Int16 index) {
  if (index < 0 || static_cast<std::size_t>(index) >= playlist.size()) throw IndexOutOfRange();
  return playlist[static_cast<std::size_t>(index)];
}

}  // namespace

void DisplayWindow::countSecondShown() {
  state_.secondsShown = add16(state_.secondsShown, 1);
  if (state_.secondsShown >= state_.secondsPerPicture) {
    // A picture that cannot be decoded gets the black frame a missing file
    // gets, for its whole turn; the rotation has already moved past it and
    // goes on at the next change instead of dying on an unattended screen.
    try {
      showPicture(/*advance=*/true);
    } catch (const DecodeFailure&) {
      showBlank();
    }
  }
}

void DisplayWindow::showPicture(bool advance) {
  if (advance) state_.secondsShown = 0;
  if (state_.playlistCount == 0) {
    showBlank();
    return;
  }
  if (advance) state_.currentIndex = add16(state_.currentIndex, 1);
  if (state_.currentIndex >= state_.playlistCount) state_.currentIndex = 0;
  const std::string& path = entryAt(state_.playlist, state_.currentIndex);
  if (!platform_.files.fileExists(path)) {
    showBlank();
    return;
  }
  // NOTE: the file can change or go between the existence test and the decode.
  surface_.setPicture(platform_.pictures.loadPicture(path, {surface_.width(), surface_.height()}));
  if (advance) {
    slidePicture();
  } else {
    drawPicture();
  }
}

}  // namespace rvz
