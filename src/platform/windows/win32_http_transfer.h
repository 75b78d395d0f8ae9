#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/http_transfer.h"
#include "platform/windows/win32_event_loop.h"

namespace rvz {

// HTTP GET on WinHTTP in its asynchronous mode: the request runs on WinHTTP's
// worker threads while the user-interface thread waits in the event loop, so
// window events and timer ticks keep being delivered.
class Win32HttpTransfer : public HttpTransfer {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};
  static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
  static constexpr unsigned kMaxRedirects = 5;

  // `timeout` bounds the whole request, from the connection to the last byte.
  explicit Win32HttpTransfer(Win32EventLoop& loop, std::chrono::milliseconds timeout = kDefaultTimeout);

  std::string openUrl(const std::string& url) override;

 private:
  Win32EventLoop& loop_;
  std::chrono::milliseconds timeout_;
};

}  // namespace rvz
