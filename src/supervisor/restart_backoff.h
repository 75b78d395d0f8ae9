#pragma once

#include <chrono>

#include "timing/clock.h"

namespace rvz {

// How long the supervisor waits before it starts the program again after a
// failed run: 10 seconds, as the Linux unit does, doubled for every failure
// that follows a short run, up to 5 minutes, so that a program that cannot
// start (a broken install, a missing screen) is not started in a storm. A
// run of 10 minutes or more counts as the program working again.
class RestartBackoff {
 public:
  static constexpr std::chrono::seconds kFirstDelay{10};
  static constexpr std::chrono::seconds kLongestDelay{300};
  static constexpr std::chrono::seconds kSteadyRun{600};

  // The wait before the next start, after a run that lasted `ranFor` and
  // failed.
  std::chrono::seconds delayAfterFailedRun(Instant ranFor);

 private:
  std::chrono::seconds next_ = kFirstDelay;
};

}  // namespace rvz
