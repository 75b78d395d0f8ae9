#include <new>

#include "common/escaped_excerpt.h"
#include "common/failures.h"
#include "common/int16.h"
#include "common/picture_folder.h"
#include "display/display_window.h"

namespace rvz {
namespace {

constexpr const char* kNotEnoughMemory = "not enough memory to load it";

const std::string& entryAt(const std::vector<std::string>& playlist, Int16 index) {
  if (index < 0 || static_cast<std::size_t>(index) >= playlist.size()) throw IndexOutOfRange();
  return playlist[static_cast<std::size_t>(index)];
}

// `reason` with the picture's full path, which decoders tend to quote,
// shortened to its name: the folder is the same for every picture.
std::string withNameForPath(std::string reason, const std::string& path, const std::string& name) {
  for (std::size_t at = reason.find(path); at != std::string::npos;
       at = reason.find(path, at + name.size())) {
    reason.replace(at, path.size(), name);
  }
  return reason;
}

// Tells the journal why the picture at `path` is not shown, once for each
// reason, so that a bad file in a long rotation gives one line, not one a turn.
void reportUnshown(LastReasons& told, Platform& platform, const std::string& path,
                   const std::string& reason) {
  if (!told.changed(path, reason)) return;
  const char separator = platform.files.pathSeparator();
  const std::string name =
      pictureNameOf(path, pictureFolderOf(platform.process.programFolder(), separator), separator);
  platform.journal.writeLine(Journal::Priority::Warning,
                             "picture \"" + escapedExcerpt(name) + "\" cannot be shown: " +
                                 escapedExcerpt(withNameForPath(reason, path, name), kReasonBytes));
}

}  // namespace

void DisplayWindow::countSecondShown() {
  state_.secondsShown = add16(state_.secondsShown, 1);
  if (state_.secondsShown >= state_.secondsPerPicture) showPicture(/*advance=*/true);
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
  // An entry that cannot be shown, whatever the reason, is black for its
  // whole turn; the rotation has already moved past it and goes on at the
  // next change instead of dying on an unattended screen.
  const auto unshown = [&](const std::string& reason) {
    reportUnshown(unshownPictures_, platform_, path, reason);
    showBlank();
  };
  if (!platform_.files.fileExists(path)) {
    unshown("missing, hidden or a system file");
    return;
  }
  // NOTE: the file can change or go between the existence test and the decode.
  Image picture;
  try {
    picture = platform_.pictures.loadPicture(path, {surface_.width(), surface_.height()});
  } catch (const DecodeFailure& failure) {
    unshown(failure.what());
    return;
  } catch (const std::bad_alloc&) {
    // Wherever loading ran short, in the loader or in a decoder's library,
    // the machine has not the memory this picture takes: one more picture
    // that cannot be shown, not a reason to stop.
    unshown(kNotEnoughMemory);
    return;
  }
  // Shown again: a later failure of this file is news.
  unshownPictures_.forget(path);
  surface_.setPicture(std::move(picture));
  if (advance) {
    slidePicture();
  } else {
    drawPicture();
  }
}

}  // namespace rvz
