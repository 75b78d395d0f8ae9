#include "feed/playlist.h"

#include "common/picture_folder.h"

namespace rvz {

void rebuildPlaylist(std::vector<std::string>& playlist, Int16& count, ProcessServices& process,
                     FileSystem& files) {
  count = 0;
  playlist.clear();
  const std::string folder = pictureFolderOf(process.programFolder(), files.pathSeparator());
  const std::vector<std::string> names = files.listFolderFiles(folder);
  for (const std::string& name : names) {
    // Counted before the entry is stored, so that the list never holds more
    // entries than `count` says: the 32768th file stops the rebuild with the
    // first 32767 in place.
    const Int16 more = add16(count, 1);
    playlist.push_back(folder + name);
    count = more;
  }
}

}  // namespace rvz
