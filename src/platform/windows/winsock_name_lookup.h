#pragma once

#include <winsock2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rvz {

// One address to connect to, as the system's look-up gives it.
struct SocketAddress {
  sockaddr_storage bytes{};
  int length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&bytes); }
};

// The addresses of a name, found on a thread of their own: a name server
// that does not answer must not hold the user-interface thread. Whoever
// waits for the answer may give up on it and go: the thread then finishes
// alone, with its own share of what it fills in.
class WinsockNameLookup {
 public:
  // Starts looking up `host` (a name, an IPv4 address or an IPv6 one
  // without brackets) for TCP on `port`; throws FetchFailure when its
  // event cannot be made.
  WinsockNameLookup(const std::string& host, std::uint16_t port);

  // An event that is set once the look-up has ended, found or not.
  HANDLE done() const;

  // Every address found, in the system's order; empty when the name has
  // none or the look-up failed. Only once done() is set.
  std::vector<SocketAddress> addresses() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace rvz
