#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/http_transfer.h"
#include "platform/windows/win32_event_loop.h"

namespace rvz {

// HTTP GET with our own HTTP/1.1 client on Winsock (and Schannel for https),
// every wait of it in the event loop of the user-interface thread: window
// events and timer ticks keep being delivered, a request to end is honoured
// at once, and one deadline holds for the whole request whatever the server
// does. The bounds and the words for each failure are the Linux build's.
class Win32HttpTransfer : public HttpTransfer {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};
  static constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;
  static constexpr unsigned kMaxRedirects = 5;

  // `timeout` bounds the whole request, from the name look-up to the last
  // byte, redirects included.
  explicit Win32HttpTransfer(Win32EventLoop& loop, std::chrono::milliseconds timeout = kDefaultTimeout);

  std::string openUrl(const std::string& url) override;

 private:
  Win32EventLoop& loop_;
  std::chrono::milliseconds timeout_;
};

}  // namespace rvz
