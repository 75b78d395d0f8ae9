#include "platform/posix/posix_child_process.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/failures.h"
#include "platform/posix/system_failure.h"

extern char** environ;

namespace rvz {
namespace {

// The spawn attributes, released with their owner.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (posix_spawnattr_init(&attributes_) != 0) throw PlatformFailure("posix_spawnattr_init failed");
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // The event loop blocks the termination signals in this process; the
    // child gets them back, so that a stop reaches it.
    const auto flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (posix_spawnattr_setflags(&attributes_, static_cast<short>(flags)) != 0 ||
        posix_spawnattr_setpgroup(&attributes_, 0) != 0 ||
        posix_spawnattr_setsigmask(&attributes_, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attributes_, &all) != 0) {
      posix_spawnattr_destroy(&attributes_);
      throw PlatformFailure("cannot set the spawn attributes");
    }
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

PosixChildProcess::PosixChildProcess(std::vector<std::string> argv) {
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (std::string& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  const SpawnAttributes attributes;
  const int error = posix_spawn(&pid_, arguments[0], nullptr, attributes.get(), arguments.data(), environ);
  if (error != 0) {
    pid_ = -1;
    throw PlatformFailure("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  exitFd_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  if (!exitFd_.valid()) {
    const auto failure = systemFailure("cannot watch " + argv[0]);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw failure;
  }
}

PosixChildProcess::~PosixChildProcess() {
  if (pid_ < 0 || ended()) return;
  // The group: a program may have forked helpers of its own.
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool PosixChildProcess::ended() {
  if (exitCode_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exitCode_ = exitCodeOf(status);
  return true;
}

}  // namespace rvz
