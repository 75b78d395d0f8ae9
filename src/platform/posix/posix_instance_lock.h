#pragma once

#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace rvz {

// Where the session's runtime folder may be, first choice first:
// $XDG_RUNTIME_DIR, then /run/user/UID.
std::vector<std::string> runtimeFolderCandidates();

// The per-user folder of the instance lock and the activation socket:
// "ruvuzavizer" in the first of `runtimeFolders` that is an absolute path to
// a real folder of this user's that nobody else may enter (no other user
// can have made anything in it), else /tmp/ruvuzavizer-UID.
std::string instanceFolderPath(const std::vector<std::string>& runtimeFolders = runtimeFolderCandidates());

// The instance folder at `path`, made if missing, open for use; throws
// InstanceGuardFailure unless it is a real folder (no link) that this user
// owns and nobody else may enter.
UniqueFd openInstanceFolder(const std::string& path);

// The single-instance guard: an flock on a file in the instance folder. The
// kernel drops it when the process ends, in whatever way, so a killed
// instance leaves no lock behind.
class PosixInstanceLock {
 public:
  explicit PosixInstanceLock(std::string folder) : folder_(std::move(folder)) {}

  // Takes the lock unless another process holds it; true once this process
  // holds it. Throws InstanceGuardFailure when the folder is refused or
  // holds something else than a lock file at the lock's name.
  bool take();
  bool held() const { return lock_.valid(); }

 private:
  std::string folder_;
  UniqueFd lock_;
};

}  // namespace rvz
