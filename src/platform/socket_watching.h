#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace rvz {

// A socket as the system names it: a descriptor on POSIX, a SOCKET on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// What a watched socket is ready for, or is to be watched for. An error or
// a hang-up counts as both: the next read or write tells which it was.
struct SocketReadiness {
  bool readable = false;
  bool writable = false;
};

// A watched socket; destroying the watch stops it.
class SocketWatch {
 public:
  virtual ~SocketWatch() = default;
  // What the socket is watched for from now on.
  virtual void watchFor(SocketReadiness wanted) = 0;
};

// The sockets a transfer of its own (libcurl's) opens, watched by the event
// loop's one wait next to everything else it waits for, so that waiting for
// the network holds up no window event or timer tick.
class SocketWatching {
 public:
  // Runs `onReady` with what `socket` is ready for whenever a wait of the
  // loop finds it ready for some of `wanted`, or failed. The handler must
  // not block: it takes what is there and returns.
  [[nodiscard]] virtual std::unique_ptr<SocketWatch> watchSocket(
      NativeSocket socket, SocketReadiness wanted, std::function<void(SocketReadiness)> onReady) = 0;

 protected:
  ~SocketWatching() = default;
};

}  // namespace rvz
