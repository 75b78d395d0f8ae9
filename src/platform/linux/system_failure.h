#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "common/failures.h"

namespace rvz {

// A failed system call, told with what errno says of it.
inline PlatformFailure systemFailure(const std::string& what) {
  return PlatformFailure(what + ": " + std::strerror(errno));
}

}  // namespace rvz
