#pragma once

#include "display/display_window.h"
#include "platform/file_system.h"
#include "platform/process_services.h"

namespace rvz {

// Replaces the playlist with one full path per file of the images folder
// beside the program. The old list is gone first: if the folder cannot be
// read the playlist stays empty, and a failure on the way keeps the entries
// completed so far (throws FolderFailure or Overflow).
void rebuildPlaylist(DisplayState& state, ProcessServices& process, FileSystem& files);

}  // namespace rvz
