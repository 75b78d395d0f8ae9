#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "pixels/image.h"
#include "subprocess.h"
#include "temp_folder.h"

namespace rvz::test {

// A Wayland compositor of its own for a test: sway on its headless backend
// with the outputs asked for, each showing `bareScreen`, stopped when the
// object goes. sway refuses to run as root, so it runs as nobody; clients
// of the test's own uid (root) may still connect. No XWayland: it would take
// an X display number other tests use.
class SwayServer {
 public:
  // Why no sway can be started for a test here, if none can: one of its
  // programs is missing, or the user it runs as cannot start programs.
  static std::optional<std::string> unavailable();

  // Starts sway with `outputs` (HEADLESS-1, HEADLESS-2, … in that order)
  // and a keyboard, and waits until every output shows its bare screen; throws
  // std::runtime_error if it does not come up.
  SwayServer(const std::vector<Rect>& outputs, Pixel bareScreen);
  ~SwayServer();
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  // The compositor's socket, for WAYLAND_DISPLAY.
  const std::string& socket() const { return socket_; }

  // What the layout shows, from its logical (0, 0): every output at its
  // place, with the pointer where asked.
  Image screenshot(bool withPointer = false) const;

  // Runs a sway command (`output HEADLESS-2 disable`); throws
  // std::runtime_error when sway refuses it.
  void command(const std::string& command) const;

  // Types `keys` (xkb key names, such as "Return") on a virtual keyboard,
  // to whatever surface has the keyboard.
  void typeKeys(const std::vector<std::string>& keys) const;

  // Asks sway to end, as a session's end does, and waits until it has.
  void exit();

  // Whether sway still runs.
  bool running() const { return server_->running(); }

 private:
  SubprocessOptions clientOptions() const;

  TempFolder folder_;
  std::filesystem::path runtime_;
  std::unique_ptr<Subprocess> server_;
  // A virtual keyboard held for as long as sway runs: the headless seat has
  // none, and one that came only with each typing would reach a client
  // after its keys.
  std::unique_ptr<Subprocess> keyboard_;
  std::string socket_;
  std::string ipcSocket_;
};

}  // namespace rvz::test
