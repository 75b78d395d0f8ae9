#pragma once

#include <chrono>
#include <functional>

namespace rvz::test {

// Checks `condition` every `step` until it holds or `timeout` has passed;
// true when it held.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step = std::chrono::milliseconds(10));

}  // namespace rvz::test
