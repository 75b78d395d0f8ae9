#include <sys/stat.h>

#include "platform/files.h"

namespace rvz {

// Linux has no hidden or system attribute: a leading dot marks a hidden
// name, and anything that is not a regular file (directory, device, FIFO,
// socket) stands for what the system attribute excludes.
bool fileExists(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (nameStart >= path.size() || path[nameStart] == '.') return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace rvz
