#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/posix_event_loop.h"
#include "platform/linux/unique_fd.h"
#include "platform/process_services.h"

namespace rvz {

// The arguments after the program's name joined with single blanks, without
// the blanks that lead the result.
std::string argumentTextFrom(int argc, char** argv);

// Where the session's runtime folder may be, first choice first:
// $XDG_RUNTIME_DIR, then /run/user/UID.
std::vector<std::string> runtimeFolderCandidates();

// The per-user folder of the instance lock and the activation socket:
// "ruvuzavizer" in the first of `runtimeFolders` that is an absolute path to
// a real folder of this user's that nobody else may enter (no other user
// can have made anything in it), else /tmp/ruvuzavizer-UID.
std::string instanceFolderPath(const std::vector<std::string>& runtimeFolders = runtimeFolderCandidates());

// Process services of a Linux process. The single-instance guard is an
// flock on a file in a folder that only this user can enter: the kernel
// drops it when the process ends, in whatever way, so a killed instance
// leaves no lock behind. A second start activates the running instance
// over a Unix socket in that folder; both ends check that the other runs
// as the same user.
class LinuxProcess : public ProcessServices {
 public:
  LinuxProcess(int argc, char** argv);
  ~LinuxProcess() override;
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  // Throws InstanceGuardFailure when the instance folder cannot be made,
  // is not a folder of this user's alone (a stranger's in the shared /tmp),
  // or holds something else than a lock file at the lock's name.
  bool anotherInstanceRunning() override;
  // Throws InstanceGuardFailure when no instance of this user answers in
  // time.
  void activateRunningInstance() override;
  std::string argumentText() override { return arguments_; }
  std::string programFolder() override;

  // Once this process is the running instance, `loop` runs `activate` for
  // every activation a second start sends; `loop` must outlive this object.
  void onActivate(PosixEventLoop& loop, std::function<void()> activate);

  // At most this many accepted activations wait for their request at once;
  // a newer one closes the oldest.
  static constexpr std::size_t kMaxWaitingActivations = 8;

 private:
  void listen();
  // Makes the loop accept activations once both it and the socket exist.
  void watch();
  void acceptActivations();
  // Reads the request of the accepted activation `peer` once it has come.
  void readActivation(int peer);
  void closeActivation(int peer);

  std::string arguments_;
  std::string folder_;
  PosixEventLoop* loop_ = nullptr;
  std::function<void()> activate_;
  // The socket goes before the lock: while the lock is held, no other
  // instance binds the socket's name.
  UniqueFd lock_;
  UniqueFd listener_;
  std::string socketPath_;
  bool watched_ = false;
  // Accepted activations whose request has not come yet, oldest first;
  // each is a source of the loop until it is read or closed.
  std::vector<UniqueFd> waitingActivations_;
};

}  // namespace rvz
