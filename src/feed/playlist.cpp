#include "feed/playlist.h"

#include "platform/files.h"

namespace rvz {
namespace {

constexpr const char* kImagesFolder = "/images/";

}  // namespace

void rebuildPlaylist(DisplayState& state, ProcessServices& process) {
  state.playlistCount = 0;
  state.playlist.clear();
  const std::vector<std::string> names = listFolderFiles(process.programFolder() + kImagesFolder);
  for (const std::string& name : names) {
    // Counted before the entry is stored, so that the list never holds more
    // entries than playlistCount says: the 32768th file stops the rebuild
    // with the first 32767 in place.
    const Int16 count = add16(state.playlistCount, 1);
    state.playlist.push_back(process.programFolder() + kImagesFolder + name);
    state.playlistCount = count;
  }
}

}  // namespace rvz
