/*
 * Gives tests a copy of the program put in place by cmake, and a display number that shows no sign
 * of use.
 */
#include "installed_copy.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "subprocess.h"

namespace rvz::test {

namespace fs = std::filesystem;

void installInto(const fs::path& prefix) {
  const fs::path build = fs::path(RUVUZAVIZER_BINARY).parent_path();
  Subprocess install({"cmake", "--install", build.string(), "--prefix", prefix.string()});
  if (install.waitExit(std::chrono::seconds(120)) != 0) {
    throw std::runtime_error("cmake --install failed: " + install.stdoutText() + install.stderrText());
  }
}

int freeDisplayNumber() {
  // Spread by process, so tests running side by side rarely try the same one.
  for (int i = 0; i < 1000; ++i) {
    // Stays within 100 to 999: process 1234 starts at 100 + 1234 % 900 = 434, and after 999 the
    // count wraps to 100.
    const int number = 100 + (static_cast<int>(getpid()) + i) % 900;
    const std::string name = std::to_string(number);
    // A server leaves a lock file and a socket, and either one rules the number out.
    if (!fs::exists("/tmp/.X" + name + "-lock") && !fs::exists("/tmp/.X11-unix/X" + name)) return number;
  }
  throw std::runtime_error("no free display number");
}

}  // namespace rvz::test
