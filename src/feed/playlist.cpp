#include "feed/playlist.h"

#include "common/picture_folder.h"

namespace rvz {

void rebuildPlaylist(DisplayState& state, ProcessServices& process, FileSystem& files) {
  state.playlistCount = 0;
  state.playlist.clear();
  const std::string folder = pictureFolderOf(process.programFolder(), files.pathSeparator());
  const std::vector<std::string> names = files.listFolderFiles(folder);
  for (const std::string& name : names) {
    // Counted before the entry is stored, so that the list never holds more
    // entries than playlistCount says: the 32768th file stops the rebuild
    // with the first 32767 in place.
    const Int16 count = add16(state.playlistCount, 1);
    state.playlist.push_back(folder + name);
    state.playlistCount = count;
  }
}

}  // namespace rvz
