#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace rvz {

// A program run in a process group of its own, with the default signal
// dispositions and mask and only the standard descriptors of this process.
// Started with posix_spawn, so nothing of this process (its locks, its X
// connection) lives on in it. Destroying it before it has ended kills its
// whole group.
class PosixChildProcess {
 public:
  // Starts argv[0], a full path; throws PlatformFailure when it cannot.
  explicit PosixChildProcess(std::vector<std::string> argv);
  ~PosixChildProcess();
  PosixChildProcess(const PosixChildProcess&) = delete;
  PosixChildProcess& operator=(const PosixChildProcess&) = delete;

  // Becomes readable when the process ends: a source for the event loop.
  int exitDescriptor() const { return exitFd_.get(); }

  // True once the process has ended; reaps it.
  bool ended();

  // The exit code once ended (128 + the signal number when a signal ended it).
  std::optional<int> exitCode() const { return exitCode_; }

 private:
  pid_t pid_ = -1;
  UniqueFd exitFd_;
  std::optional<int> exitCode_;
};

}  // namespace rvz
