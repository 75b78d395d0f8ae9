#include "window_manager.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "wait_for.h"
#include "x11_probe.h"

namespace rvz::test {
namespace {

std::vector<std::string> command(WindowManagerKind kind) {
  switch (kind) {
    case WindowManagerKind::Openbox:
      return {"openbox", "--sm-disable"};
    case WindowManagerKind::Xfwm4:
      // xfwm4 reads its settings from xfconfd, which the bus starts.
      return {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"};
    case WindowManagerKind::Mutter:
      // GNOME's manager in its X11 mode, as a session on Xorg runs it.
      return {"dbus-run-session", "--", "mutter", "--x11", "--replace"};
  }
  return {};
}

bool onPath(const std::string& program) {
  try {
    Subprocess which({"sh", "-c", "command -v " + program});
    return which.waitExit(std::chrono::seconds(10)) == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> WindowManager::unavailable(WindowManagerKind kind) {
  const std::vector<std::string> programs = kind == WindowManagerKind::Openbox
                                                ? std::vector<std::string>{"openbox"}
                                                : std::vector<std::string>{"xfwm4", "dbus-run-session"};
  for (const std::string& program : programs) {
    if (!onPath(program)) return program + " is not installed";
  }
  return std::nullopt;
}

WindowManager::WindowManager(WindowManagerKind kind, const std::string& display,
                             const std::filesystem::path& home) {
  std::filesystem::create_directories(home);
  SubprocessOptions options;
  options.env = {{"DISPLAY", display},
                 {"HOME", home.string()},
                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                 {"XDG_CACHE_HOME", (home / ".cache").string()},
                 // No accessibility bus: nothing here reads the screen aloud.
                 {"NO_AT_BRIDGE", "1"}};
  options.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"};
  manager_ = std::make_unique<Subprocess>(command(kind), options);
  X11Probe probe(display);
  if (!waitFor([&] { return probe.managerName().has_value() || !manager_->running(); },
               std::chrono::seconds(20)) ||
      !manager_->running()) {
    throw std::runtime_error("the window manager did not take the screen: " + manager_->stderrText());
  }
}

}  // namespace rvz::test
