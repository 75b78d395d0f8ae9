#include "user_manager.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "wait_for.h"

namespace rvz::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kManager = "/lib/systemd/systemd";

// This process's control groups in the hierarchies systemd keeps its tree
// in: the named one of a mixed set of hierarchies and the unified one.
std::vector<fs::path> ownGroups() {
  const fs::path unified =
      fs::exists("/sys/fs/cgroup/unified/cgroup.procs") ? "/sys/fs/cgroup/unified" : "/sys/fs/cgroup";
  std::ifstream groups("/proc/self/cgroup");
  std::vector<fs::path> found;
  for (std::string line; std::getline(groups, line);) {
    const std::size_t at = line.find(":/");
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at + 2);
    if (line.find(":name=systemd:") != std::string::npos)
      found.push_back(fs::path("/sys/fs/cgroup/systemd") / path);
    if (line.starts_with("0::")) found.push_back(unified / path);
  }
  return found;
}

// Every process in `group` and below, killed; then the groups removed,
// innermost first, each once it is empty.
void removeGroup(const fs::path& group) {
  waitFor(
      [&] {
        std::error_code error;
        std::vector<fs::path> folders{group};
        for (auto it = fs::recursive_directory_iterator(group, error); !error && it != fs::end(it);
             it.increment(error)) {
          if (it->is_directory(error)) folders.push_back(it->path());
        }
        for (const fs::path& folder : folders) {
          std::ifstream procs(folder / "cgroup.procs");
          for (pid_t pid = 0; procs >> pid;) kill(pid, SIGKILL);
        }
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->c_str());
        return !fs::exists(group, error);
      },
      10s, 20ms);
}

}  // namespace

std::optional<std::string> UserManager::unavailable() {
  if (geteuid() != 0) return "a mount namespace and a control group of its own need root";
  if (!fs::exists(kManager)) return "systemd is not installed";
  const std::vector<fs::path> groups = ownGroups();
  if (groups.empty()) return "no control group hierarchy of systemd's";
  for (const fs::path& group : groups) {
    if (access(group.c_str(), W_OK) != 0) return "the control group " + group.string() + " is not writable";
  }
  return privateMountsUnavailable();
}

UserManager::UserManager(const fs::path& folder) : folder_(folder) {
  fs::create_directories(unitFolder());
  const fs::path runtime = folder_ / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::string name = "ruvuzavizer-test-" + std::to_string(getpid()) + "-" + folder_.filename().string();
  for (const fs::path& group : ownGroups()) {
    groups_.push_back(group / name);
    fs::create_directory(groups_.back());
  }

  // The manager takes over the control group it starts in, and everything
  // in it: it must start in the groups made for it, in every hierarchy, or
  // not at all. It refuses to run unless systemd is the machine's init; the
  // sign of it is made only in the namespace the manager sees.
  std::string script = "set -e; ";
  for (const fs::path& group : groups_) script += "echo $$ > '" + group.string() + "/cgroup.procs'; ";
  script += "if grep -E '^(0::|[0-9]+:name=systemd:)' /proc/self/cgroup | grep -v -q '/" + name +
            "$'; then echo 'not in its own control group' >&2; exit 1; fi; "
            "if [ ! -d /run/systemd/system ]; then "
            "mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system; fi; "
            "exec " +
            std::string(kManager) + " --user";
  SubprocessOptions options;
  options.env = {{"HOME", home().string()}, {"XDG_RUNTIME_DIR", runtime.string()}};
  options.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XAUTHORITY", "JOURNAL_STREAM", "NOTIFY_SOCKET"};
  manager_ = std::make_unique<Subprocess>(
      std::vector<std::string>{"unshare", "--mount", "--propagation", "private", "sh", "-c", script},
      options);
  if (!waitFor([&] { return !manager_->running() || fs::exists(runtime / "systemd/private"); }, 20s, 20ms) ||
      !manager_->running()) {
    const std::string why = manager_->stderrText();
    manager_->terminate();
    for (const fs::path& group : groups_) removeGroup(group);
    throw std::runtime_error("the user manager did not start: " + why);
  }
  // Its own start-up jobs done.
  systemctl({"is-system-running", "--wait"});
}

UserManager::~UserManager() {
  if (manager_) manager_->terminate();
  for (const fs::path& group : groups_) removeGroup(group);
}

int UserManager::systemctl(std::vector<std::string> arguments, std::string* output) const {
  arguments.insert(arguments.begin(), {"systemctl", "--user", "--no-pager"});
  SubprocessOptions options;
  options.env = {{"XDG_RUNTIME_DIR", (folder_ / "runtime").string()}, {"HOME", home().string()}};
  options.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS"};
  Subprocess run(arguments, options);
  const std::optional<int> code = run.waitExit(60s);
  if (output != nullptr) *output = run.stdoutText();
  return code.value_or(255);
}

std::string UserManager::property(const std::string& unit, const std::string& name) const {
  std::string value;
  systemctl({"show", "-P", name, unit}, &value);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

}  // namespace rvz::test
