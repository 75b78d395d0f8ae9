#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "common/failures.h"

namespace rvz {

// A failed system call, told with what errno says of it.
template <typename FailureType = PlatformFailure>
FailureType systemFailure(const std::string& what) {
  return FailureType(what + ": " + std::strerror(errno));
}

}  // namespace rvz
