#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "timing/clock.h"

namespace rvz {

// The service manager's (systemd's) notifications, as its environment asks
// for them: NOTIFY_SOCKET names the datagram socket, WATCHDOG_USEC the
// watchdog's interval and WATCHDOG_PID, when set, the one process it
// watches. Without NOTIFY_SOCKET nothing is ever sent.
class ServiceNotifier {
 public:
  ServiceNotifier();

  // How often the program must tell that it still runs: half the watchdog's
  // interval, when the manager watches this process.
  std::optional<Milliseconds> keepAliveInterval() const { return keepAliveInterval_; }

  // READY=1: start-up is over. Sent once, however often it is called.
  void notifyReady();
  // WATCHDOG=1: the program still runs.
  void notifyAlive() { send("WATCHDOG=1"); }

 private:
  // Best effort: a manager that has gone or a full queue loses the
  // notification, and the next one tries again.
  void send(std::string_view state) const;

  UniqueFd socket_;
  sockaddr_un address_{};
  socklen_t addressLength_ = 0;
  std::optional<Milliseconds> keepAliveInterval_;
  bool readySent_ = false;
};

}  // namespace rvz
