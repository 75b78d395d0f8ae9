#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "timing/clock.h"

namespace rvz {

// A beat that the event loop gives from its waits alone, one interval apart
// at most while it waits: a call that holds the loop holds the beats, which
// is what a watchdog outside needs to see.
class LoopHeartbeat {
 public:
  LoopHeartbeat(Milliseconds interval, std::function<void()> beat)
      : interval_(interval), beat_(std::move(beat)) {}

  // Beats when one is due at `now` (the first wait's is); returns when the
  // next one falls due.
  Instant beatWhenDue(Instant now);

 private:
  Milliseconds interval_;
  std::function<void()> beat_;
  std::optional<Instant> next_;
};

}  // namespace rvz
