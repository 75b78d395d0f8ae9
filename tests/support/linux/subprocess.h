#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace rvz::test {

struct SubprocessOptions {
  // Variables set (or replaced) in the child's copy of this environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the child's environment.
  std::vector<std::string> unsetEnv;
  // A descriptor of ours that the child gets as descriptor 3; -1 for none.
  int passDescriptor = -1;
};

// A child process running a program, in a process group of its own, with
// its standard output and error captured; killed (with its group) and
// reaped when the object goes.
class Subprocess {
 public:
  // Starts argv[0] (searched on PATH when it has no slash); throws
  // std::runtime_error when it cannot be started.
  explicit Subprocess(std::vector<std::string> argv, SubprocessOptions options = {});
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code once the child has ended (128 + the signal number when a
  // signal ended it), or nothing if it still runs after `timeout`.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);

  // True while the child has not ended.
  bool running();

  // Sends `signal` to the child alone.
  void signal(int signal);

  // SIGTERM, then SIGKILL for the group if the child has not ended after
  // `timeout`; returns the exit code.
  int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Everything the child has written so far.
  std::string stdoutText() const;
  std::string stderrText() const;

 private:
  void reap(int status);

  pid_t pid_ = -1;
  UniqueFd pidFd_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<int> exitCode_;
};

// Why a child cannot be given a private mount namespace here, if it cannot
// (a chroot whose root is no mount point).
std::optional<std::string> privateMountsUnavailable();

}  // namespace rvz::test
