#include "common/failures.h"
#include "common/int16.h"
#include "display/frm_display.h"
#include "platform/files.h"
#include "platform/load_picture.h"

namespace rvz {
namespace {

const std::string& entryAt(const std::vector<std::string>& playlist, Int16 index) {
  if (index < 0 || static_cast<std::size_t>(index) >= playlist.size()) throw IndexOutOfRange();
  return playlist[static_cast<std::size_t>(index)];
}

}  // namespace

void FrmDisplay::timerDisplayTick() {
  state.secondsShown = add16(state.secondsShown, 1);
  if (state.secondsShown >= state.secondsPerPicture) {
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

void FrmDisplay::showPicture(bool advance) {
  if (advance) state.secondsShown = 0;
  if (state.playlistCount == 0) {
    showBlank();
    return;
  }
  if (advance) state.currentIndex = add16(state.currentIndex, 1);
  if (state.currentIndex >= state.playlistCount) state.currentIndex = 0;
  const std::string& path = entryAt(state.playlist, state.currentIndex);
  if (!fileExists(path)) {
    showBlank();
    return;
  }
  // NOTE: the file can change or go between the existence test and the decode.
  pbDraw.setPicture(LoadPicture(path));
  if (advance) {
    slidePicture();
  } else {
    drawPicture();
  }
}

}  // namespace rvz
