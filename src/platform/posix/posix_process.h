#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/posix/posix_event_loop.h"
#include "platform/posix/posix_instance_lock.h"
#include "platform/posix/posix_service_notifier.h"
#include "platform/posix/unix_activation_channel.h"
#include "platform/process_services.h"

namespace rvz {

// The arguments after the program's name joined with single blanks, without
// the blanks that lead the result.
std::string argumentTextFrom(int argc, char** argv);

// Process services of a Linux process: the instance lock in a folder that
// only this user can enter, and the activation channel beside it, which
// the process listens on once it holds the lock.
class PosixProcess : public ProcessServices {
 public:
  // `activationPatience`: how long a second start tries to reach the
  // running instance.
  PosixProcess(int argc, char** argv,
               std::chrono::milliseconds activationPatience = UnixActivationChannel::kDefaultPatience);

  // Throws InstanceGuardFailure when the instance folder cannot be made,
  // is not a folder of this user's alone (a stranger's in the shared /tmp),
  // or holds something else than a lock file at the lock's name.
  bool anotherInstanceRunning() override;
  // Throws InstanceGuardFailure when no instance of this user answers in
  // time.
  void activateRunningInstance() override { activation_.activateRunningInstance(); }
  std::string argumentText() override { return arguments_; }
  std::string programFolder() override;
  // READY=1 to the service manager, when one listens.
  void reportStarted() override { notifier_->notifyReady(); }

  // Once this process is the running instance, `loop` runs `activate` for
  // every activation a second start sends; `loop` must outlive this object.
  void onActivate(PosixEventLoop& loop, std::function<void()> activate) {
    activation_.onActivate(loop, std::move(activate));
  }

  // When the service manager watches this process, `loop`'s waits tell it
  // that the program still runs; a loop held in a call that never returns
  // then stops telling, and the manager ends the program.
  void keepAliveFrom(PosixEventLoop& loop);

 private:
  std::string arguments_;
  std::string folder_;
  // Shared with the loop's heartbeat, which may outlive this object.
  std::shared_ptr<ServiceNotifier> notifier_ = std::make_shared<ServiceNotifier>();
  // The channel goes before the lock: while the lock is held, no other
  // instance binds the socket's name.
  PosixInstanceLock lock_;
  UnixActivationChannel activation_;
};

}  // namespace rvz
