#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "subprocess.h"
#include "temp_folder.h"

namespace rvz::test {

// tests/feed_server.py on 127.0.0.1, stopped when the object goes. The
// first path segment picks what it does (see the script).
class FeedServer {
 public:
  struct Tls {
    std::filesystem::path certificate;
    std::filesystem::path key;
  };

  // Starts the server and waits for its port; throws std::runtime_error if
  // it does not come up.
  explicit FeedServer(const Tls* tls = nullptr);

  // "http://127.0.0.1:PORT" (https with a certificate), no final slash.
  std::string base() const;
  int port() const { return port_; }

  // From now on the plain feed path answers `body`.
  void setAnswer(const std::string& body);

  // The request heads received so far, each its request line and headers.
  std::vector<std::string> requests() const;

 private:
  TempFolder files_;
  std::unique_ptr<Subprocess> process_;
  std::string scheme_ = "http";
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed again).
int unusedPort();

}  // namespace rvz::test
