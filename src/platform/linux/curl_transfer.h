#pragma once

#include <chrono>
#include <string>

#include "platform/http_transfer.h"
#include "platform/linux/posix_event_loop.h"

namespace rvz {

// HTTP GET on libcurl, driven from the event loop's thread: while the
// request waits, the loop keeps delivering window events and timer ticks.
class CurlTransfer : public HttpTransfer {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};
  static constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;

  explicit CurlTransfer(PosixEventLoop& loop, std::chrono::milliseconds timeout = kDefaultTimeout);
  ~CurlTransfer() override;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  std::string openUrl(const std::string& url) override;

 private:
  PosixEventLoop& loop_;
  std::chrono::milliseconds timeout_;
};

}  // namespace rvz
