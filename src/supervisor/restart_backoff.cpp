/*
 * Hands out the current wait and stores its double: short failed runs give 10, 20, 40, 80, 160,
 * then 300 seconds each time.
 */
#include "supervisor/restart_backoff.h"

#include <algorithm>

namespace rvz {

std::chrono::seconds RestartBackoff::delayAfterFailedRun(Instant ranFor) {
  if (ranFor >= kSteadyRun) next_ = kFirstDelay;
  const std::chrono::seconds delay = next_;
  next_ = std::min(next_ * 2, kLongestDelay);
  return delay;
}

}  // namespace rvz
