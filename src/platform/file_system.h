#pragma once

#include <string>
#include <vector>

namespace rvz {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Passes only for an existing file that is neither hidden nor a system
  // file.
  virtual bool fileExists(const std::string& path) = 0;

  // The names of every entry directly in `folder` that is not a folder, in
  // the order the listing gives; throws FolderFailure when the folder cannot
  // be opened or read.
  virtual std::vector<std::string> listFolderFiles(const std::string& folder) = 0;

  // What separates a folder from a name in a path.
  virtual char pathSeparator() const = 0;
};

}  // namespace rvz
