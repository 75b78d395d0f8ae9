#pragma once

#include <string>

namespace rvz {

// The folder of the pictures beside the program: the program's folder,
// then "images", each followed by `separator`.
std::string pictureFolderOf(const std::string& programFolder, char separator);

// The name of the picture at `path`: all that follows `pictureFolder`, which
// may hold characters that are separators elsewhere (a backslash in a name
// a Unix file system gave Windows); a path outside it gives its last part.
std::string pictureNameOf(const std::string& path, const std::string& pictureFolder, char separator);

}  // namespace rvz
