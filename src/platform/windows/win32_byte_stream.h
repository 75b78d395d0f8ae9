#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "timing/clock.h"

namespace rvz {

// The one deadline of a whole transfer, from the name look-up to the last
// byte, and the words its failure is told with.
struct TransferDeadline {
  Instant at;
  std::string timeoutReason;
};

// The bytes of one HTTP exchange: a TCP connection, or TLS over one. Every
// wait inside delivers window events and ticks; a wait throws FetchFailure
// when the transfer's deadline passes and Cancelled when the program is to
// end.
class ByteStream {
 public:
  virtual ~ByteStream() = default;

  virtual void sendAll(std::string_view bytes) = 0;

  // Waits for the next bytes and copies up to `most` of them to `into`;
  // 0 once the peer has closed its side cleanly.
  virtual std::size_t receive(char* into, std::size_t most) = 0;
};

}  // namespace rvz
