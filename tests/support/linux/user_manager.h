#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "subprocess.h"

namespace rvz::test {

// A systemd user manager of the test's own: HOME and XDG_RUNTIME_DIR in
// `folder`, and a control group of its own below the test's, so that it
// manages its units and nothing else of the machine. Where systemd is not
// the machine's init it sees, in a mount namespace of its own, the sign
// that it is. Ended, with everything it started, when the object goes.
class UserManager {
 public:
  // Why no manager can run here (not root, no systemd, no writable
  // control group), or nothing when one can.
  static std::optional<std::string> unavailable();

  // Starts the manager and waits until it answers; throws
  // std::runtime_error when it does not come up.
  explicit UserManager(const std::filesystem::path& folder);
  ~UserManager();
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  // Where the manager looks for this user's units.
  std::filesystem::path unitFolder() const { return home() / ".config/systemd/user"; }
  std::filesystem::path home() const { return folder_ / "home"; }

  // Runs `systemctl --user` with `arguments`; returns its exit code and
  // puts its standard output into `output`.
  int systemctl(std::vector<std::string> arguments, std::string* output = nullptr) const;

  // One property of a unit, as `systemctl show -P` gives it.
  std::string property(const std::string& unit, const std::string& name) const;

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> groups_;
  std::unique_ptr<Subprocess> manager_;
};

}  // namespace rvz::test
