#pragma once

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

  // Sends the signal `number` to the server: SIGSTOP holds every client
  // that waits for it, SIGCONT lets them go on.
  void signal(int number) { server_->signal(number); }

 private:
  std::unique_ptr<Subprocess> server_;
  std::string display_;
};

}  // namespace rvz::test
