#include "installed_copy.h"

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

}  // namespace rvz::test
