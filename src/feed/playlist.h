#pragma once

#include <string>
#include <vector>

#include "common/int16.h"
#include "platform/file_system.h"
#include "platform/process_services.h"

namespace rvz {

// Replaces `playlist` with one full path per file of the images folder
// beside the program, `count` saying how many it holds. The old list is
// gone first: if the folder cannot be read the playlist stays empty, and a
// failure on the way keeps the entries completed so far (throws
// FolderFailure or Overflow).
void rebuildPlaylist(std::vector<std::string>& playlist, Int16& count, ProcessServices& process,
                     FileSystem& files);

}  // namespace rvz
