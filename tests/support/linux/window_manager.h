#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "subprocess.h"

namespace rvz::test {

// The window managers of the desktops a display PC runs that work on Xvfb.
enum class WindowManagerKind { Openbox, Xfwm4, Mutter };

// A real window manager on a display, in processes of its own (xfwm4 and
// mutter with a session bus of their own for their settings), its settings and home in
// `home`; ended with everything it started when the object goes.
class WindowManager {
 public:
  // Why `kind` cannot run here (its program is missing), or nothing.
  static std::optional<std::string> unavailable(WindowManagerKind kind);

  // Starts the manager and returns once it has taken the screen; throws
  // std::runtime_error when it does not within 20 s.
  WindowManager(WindowManagerKind kind, const std::string& display, const std::filesystem::path& home);
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  std::unique_ptr<Subprocess> manager_;
};

}  // namespace rvz::test
