#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rvz {

// Files on a POSIX file system, which has no hidden or system attribute: a
// leading dot marks a hidden name, and anything that is not a regular file
// (a folder, device, FIFO or socket) stands for a system file.
class PosixFileSystem : public FileSystem {
 public:
  bool fileExists(const std::string& path) override;
  // Sorted case-insensitively (ties by bytes), as a case-insensitive file
  // system lists them.
  std::vector<std::string> listFolderFiles(const std::string& folder) override;
  char pathSeparator() const override { return '/'; }
};

}  // namespace rvz
