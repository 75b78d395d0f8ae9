/*
 * Builds the picture folder's path and cuts it off again, by plain text comparison.
 */
#include "common/picture_folder.h"

namespace rvz {

std::string pictureFolderOf(const std::string& programFolder, char separator) {
  return programFolder + separator + "images" + separator;
}

std::string pictureNameOf(const std::string& path, const std::string& pictureFolder, char separator) {
  if (path.starts_with(pictureFolder)) return path.substr(pictureFolder.size());
  // Without a separator, npos + 1 wraps to 0 and the whole path is returned.
  return path.substr(path.find_last_of(separator) + 1);
}

}  // namespace rvz
