#pragma once

#include <sys/types.h>

#include <string>

namespace rvz::test {

// A window manager of the simplest kind on `display`, in a process of its
// own: it places every window as asked, but gives the one named `enlarged`
// more room than it asked for before mapping it, as a real manager may.
// It stops when the object goes.
class EnlargingWindowManager {
 public:
  // Returns once it manages the display; throws std::runtime_error if it
  // cannot.
  EnlargingWindowManager(const std::string& display, const std::string& enlarged, int extraWidth,
                         int extraHeight);
  ~EnlargingWindowManager();
  EnlargingWindowManager(const EnlargingWindowManager&) = delete;
  EnlargingWindowManager& operator=(const EnlargingWindowManager&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace rvz::test
