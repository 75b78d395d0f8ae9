#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "common/failures.h"

namespace rvz {

// The running program's own file, links resolved; throws PlatformFailure
// when the system does not tell.
inline std::filesystem::path runningProgramFile() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw PlatformFailure("cannot find the program file: " + error.message());
  return program;
}

}  // namespace rvz
