#pragma once

#include <chrono>
#include <string>

namespace rvz {

// One blocking HTTP GET. While it waits, window events and timer ticks keep
// being delivered on the calling thread.
class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;

  // The whole body of a 2xx answer as text. Throws Cancelled when the
  // program is asked to end during the wait, FetchFailure on any other
  // failure of the request.
  virtual std::string openUrl(const std::string& url) = 0;
};

// Why a transfer that had no whole answer within `timeout` failed, the same
// on every platform.
std::string timeOutReason(std::chrono::milliseconds timeout);

}  // namespace rvz
