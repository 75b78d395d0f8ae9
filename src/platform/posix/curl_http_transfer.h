#pragma once

#include <chrono>
#include <string>

#include "platform/http_transfer.h"
#include "platform/posix/posix_event_loop.h"

namespace rvz {

// HTTP GET on libcurl, driven by the event loop: curl's sockets and its
// timeout are watched by the loop, so that while the request waits the loop
// keeps delivering window events and timer ticks, and a request to end is
// honoured at once.
class CurlHttpTransfer : public HttpTransfer {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};
  static constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;

  explicit CurlHttpTransfer(PosixEventLoop& loop, std::chrono::milliseconds timeout = kDefaultTimeout);
  ~CurlHttpTransfer() override;
  CurlHttpTransfer(const CurlHttpTransfer&) = delete;
  CurlHttpTransfer& operator=(const CurlHttpTransfer&) = delete;

  std::string openUrl(const std::string& url) override;

 private:
  PosixEventLoop& loop_;
  std::chrono::milliseconds timeout_;
};

}  // namespace rvz
