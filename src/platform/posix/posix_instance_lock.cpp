#include "platform/posix/posix_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "common/failures.h"
#include "platform/posix/system_failure.h"

namespace rvz {
namespace {

constexpr const char* kLockName = "instance.lock";

std::string octal(mode_t mode) {
  std::ostringstream text;
  text << '0' << std::oct << (mode & 07777);
  return text.str();
}

InstanceGuardFailure guardFailure(const std::string& what) {
  return systemFailure<InstanceGuardFailure>(what);
}

// A real folder, not a link, that this user owns and may write in, and
// that nobody else may enter.
bool folderOfOursAlone(const std::string& path) {
  struct stat info;
  return path.starts_with('/') && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & 077) == 0 && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::vector<std::string> runtimeFolderCandidates() {
  std::vector<std::string> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) folders.emplace_back(runtime);
  // Made by the login manager for this user alone, also where the variable
  // did not reach the program.
  folders.push_back("/run/user/" + std::to_string(geteuid()));
  return folders;
}

std::string instanceFolderPath(const std::vector<std::string>& runtimeFolders) {
  for (const std::string& runtime : runtimeFolders) {
    if (folderOfOursAlone(runtime)) return runtime + "/ruvuzavizer";
  }
  // Another user may have made this name first; the folder's checks then
  // refuse it.
  return "/tmp/ruvuzavizer-" + std::to_string(geteuid());
}

UniqueFd openInstanceFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken more than what others get.
    if (chmod(path.c_str(), 0700) != 0) throw guardFailure("cannot set the mode of " + path);
  } else if (errno != EEXIST) {
    throw guardFailure("cannot make the instance folder " + path);
  }
  UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    throw guardFailure("the instance folder " + path + " is not a folder of this user's (a link or a file?)");
  }
  struct stat info;
  if (fstat(folder.get(), &info) != 0) throw guardFailure("cannot examine " + path);
  if (info.st_uid != geteuid() || (info.st_mode & 07777) != 0700) {
    throw InstanceGuardFailure("the instance folder " + path + " belongs to user " +
                               std::to_string(info.st_uid) + " with mode " + octal(info.st_mode) +
                               "; it must be this user's (" + std::to_string(geteuid()) +
                               ") with mode 0700; remove it");
  }
  return folder;
}

bool PosixInstanceLock::take() {
  if (lock_.valid()) return true;
  const UniqueFd folder = openInstanceFolder(folder_);
  UniqueFd fd(openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) throw guardFailure("cannot open the instance lock in " + folder_);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    throw guardFailure("cannot lock the instance lock in " + folder_);
  }
  lock_ = std::move(fd);
  return true;
}

}  // namespace rvz
