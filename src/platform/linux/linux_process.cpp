#include "platform/linux/linux_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/failures.h"
#include "platform/linux/system_failure.h"

namespace rvz {
namespace {

// The lock descriptor of this process, for the fork handler.
int heldLockFd = -1;

// NOTE: a child forked without exec (the window system's message box helper)
// would share the lock and keep it after this process is killed; it drops
// its copy at once.
void dropLockInChild() {
  if (heldLockFd >= 0) close(heldLockFd);
  heldLockFd = -1;
}

}  // namespace

std::string argumentTextFrom(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

std::string instanceLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      access(runtime, W_OK | X_OK) == 0) {
    return std::string(runtime) + "/ruvuzavizer.lock";
  }
  return "/tmp/ruvuzavizer-" + std::to_string(getuid()) + ".lock";
}

LinuxProcess::LinuxProcess(int argc, char** argv)
    : arguments_(argumentTextFrom(argc, argv)), lockPath_(instanceLockPath()) {
  static const bool registered = pthread_atfork(nullptr, nullptr, dropLockInChild) == 0;
  if (!registered) throw PlatformFailure("pthread_atfork failed");
}

LinuxProcess::~LinuxProcess() {
  if (heldLockFd == lock_.get()) heldLockFd = -1;
}

bool LinuxProcess::anotherInstanceRunning() {
  if (lock_.valid()) return false;
  // O_NOFOLLOW: in a shared /tmp nobody else's link may redirect our write.
  UniqueFd fd(open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) throw systemFailure("cannot open the instance lock " + lockPath_);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    throw systemFailure("cannot lock " + lockPath_);
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd.get(), 0) != 0 ||
      pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    throw systemFailure("cannot write " + lockPath_);
  }
  lock_ = std::move(fd);
  heldLockFd = lock_.get();
  return false;
}

void LinuxProcess::activateRunningInstance() {
  UniqueFd fd(open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) throw systemFailure("cannot open the instance lock " + lockPath_);
  char text[32] = {};
  const ssize_t n = pread(fd.get(), text, sizeof text - 1, 0);
  char* end = nullptr;
  const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
  if (pid <= 0 || end == text) throw PlatformFailure("The running instance did not leave its process id");
  if (kill(static_cast<pid_t>(pid), SIGUSR1) != 0) throw systemFailure("cannot reach the running instance");
}

std::string LinuxProcess::programFolder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw PlatformFailure("cannot find the program file: " + error.message());
  return program.parent_path().string();
}

}  // namespace rvz
