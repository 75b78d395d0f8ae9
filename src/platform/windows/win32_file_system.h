#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rvz {

// Files through the wide-character Win32 calls; paths are UTF-8 here and
// UTF-16 to the system.
class Win32FileSystem : public FileSystem {
 public:
  bool fileExists(const std::string& path) override;
  // In the order FindNextFileW gives them.
  std::vector<std::string> listFolderFiles(const std::string& folder) override;
  char pathSeparator() const override { return '\\'; }
};

}  // namespace rvz
