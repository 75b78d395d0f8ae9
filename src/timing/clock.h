#pragma once

#include <chrono>

namespace rvz {

// A reading of a steady clock: time since an arbitrary start, never jumping back.
using Instant = std::chrono::nanoseconds;
using Milliseconds = std::chrono::milliseconds;

}  // namespace rvz
