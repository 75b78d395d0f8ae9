#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace rvz::test {

// One datagram a service manager's socket received, and when.
struct Notification {
  std::string text;
  std::chrono::steady_clock::time_point at;
};

// A datagram socket in the abstract namespace, named for this process
// alone, standing where systemd's NOTIFY_SOCKET would be.
class NotifySocket {
 public:
  // Throws std::runtime_error when it cannot be bound.
  NotifySocket();

  // The name for NOTIFY_SOCKET ("@…").
  const std::string& name() const { return name_; }

  // Everything received so far, oldest first.
  const std::vector<Notification>& received();

  // How many of those read `text`.
  std::size_t count(const std::string& text);

 private:
  std::string name_;
  UniqueFd socket_;
  std::vector<Notification> received_;
};

}  // namespace rvz::test
