#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "subprocess.h"

namespace rvz::test {

// A virtual X display of its own (depth 24 unless told, no TCP), stopped when the
// object goes. It changes nothing in this process's environment.
class XvfbServer {
 public:
  // True when the Xvfb program can be found.
  static bool available();

  // Starts the server and waits until it accepts clients; throws
  // std::runtime_error if it does not come up. `arguments` go to the server
  // after the usual ones (such as "-extension", "MIT-SHM" to turn one off).
  explicit XvfbServer(int width = 1920, int height = 1080, int depth = 24,
                      const std::vector<std::string>& arguments = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display name for DISPLAY, such as ":3".
  const std::string& display() const { return display_; }

  // Stops the server (SIGSTOP): every client that waits for it is held
  // until it goes on (SIGCONT).
  void stop() { server_->signal(SIGSTOP); }
  void goOn() { server_->signal(SIGCONT); }

 private:
  std::unique_ptr<Subprocess> server_;
  std::string display_;
};

// Holds `server` stopped for as long as it lives, however the test ends.
class StoppedServer {
 public:
  explicit StoppedServer(XvfbServer& server) : server_(server) { server_.stop(); }
  ~StoppedServer() { server_.goOn(); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;

 private:
  XvfbServer& server_;
};

}  // namespace rvz::test
