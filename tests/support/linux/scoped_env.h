#pragma once

#include <optional>
#include <string>

namespace rvz::test {

// Sets (or, given nothing, removes) one environment variable of this
// process for as long as the object lives, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace rvz::test
