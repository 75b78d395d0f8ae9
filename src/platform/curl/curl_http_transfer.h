#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/event_loop.h"
#include "platform/http_transfer.h"
#include "platform/socket_watching.h"

namespace rvz {

// HTTP GET on libcurl, the same on every home: the same options, bounds and
// words for each failure. curl's sockets are watched and its time-outs run
// in the event loop, so that while the request waits the loop keeps
// delivering window events and timer ticks, and a request to end is
// honoured at once; nothing it does blocks the loop's thread, a name
// look-up that never ends included.
class CurlHttpTransfer : public HttpTransfer {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};
  static constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;
  static constexpr long kMaxRedirects = 5;

  // `timeout` bounds the whole request, from the name look-up to the last
  // byte, redirects included. `trustedCertificates`, a file of PEM
  // certificates, replaces the system's trust store for https when given.
  CurlHttpTransfer(EventLoop& loop, SocketWatching& sockets,
                   std::chrono::milliseconds timeout = kDefaultTimeout, std::string trustedCertificates = {});
  ~CurlHttpTransfer() override;
  CurlHttpTransfer(const CurlHttpTransfer&) = delete;
  CurlHttpTransfer& operator=(const CurlHttpTransfer&) = delete;

  std::string openUrl(const std::string& url) override;

 private:
  EventLoop& loop_;
  SocketWatching& sockets_;
  std::chrono::milliseconds timeout_;
  std::string trustedCertificates_;
};

}  // namespace rvz
