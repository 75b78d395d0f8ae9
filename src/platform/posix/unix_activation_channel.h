#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix_event_loop.h"
#include "platform/posix/unique_fd.h"

namespace rvz {

// How a second start asks the running instance to bring its window to the
// front: over a Unix socket in the instance folder; both ends check that
// the other runs as the same user.
class UnixActivationChannel {
 public:
  // A second start may find the lock taken an instant before its holder has
  // bound the socket: it tries again for this long.
  static constexpr std::chrono::milliseconds kDefaultPatience{3000};

  // At most this many accepted activations wait for their request at once;
  // a newer one closes the oldest.
  static constexpr std::size_t kMaxWaitingActivations = 8;

  explicit UnixActivationChannel(std::string folder, std::chrono::milliseconds patience = kDefaultPatience);
  // Removes the socket's name.
  ~UnixActivationChannel();
  UnixActivationChannel(const UnixActivationChannel&) = delete;
  UnixActivationChannel& operator=(const UnixActivationChannel&) = delete;

  // Binds the socket; only while the instance lock is held, as whatever is
  // left at its name is then a dead instance's. Throws InstanceGuardFailure.
  void listen();

  // From then on `loop` runs `activate` for every activation that comes;
  // `loop` must outlive this object.
  void onActivate(PosixEventLoop& loop, std::function<void()> activate);

  // Sends the running instance the activation; throws InstanceGuardFailure
  // when no instance of this user answers within the patience.
  void activateRunningInstance() const;

 private:
  // An accepted activation whose request has not come yet; the watch goes
  // before the descriptor it watches.
  struct Waiting {
    UniqueFd peer;
    DescriptorWatch watch;
  };

  // Makes the loop accept activations once both it and the socket exist.
  void watch();
  void acceptActivations();
  // Reads the request of the accepted activation `peer` once it has come.
  void readActivation(int peer);
  void closeActivation(int peer);

  std::string folder_;
  std::chrono::milliseconds patience_;
  PosixEventLoop* loop_ = nullptr;
  std::function<void()> activate_;
  UniqueFd listener_;
  DescriptorWatch listening_;
  std::string socketPath_;
  std::vector<Waiting> waitingActivations_;  // oldest first
};

}  // namespace rvz
