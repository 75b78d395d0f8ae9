#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>

#include "timing/clock.h"

namespace rvz {

// Fixed-interval timers, run one tick at a time by whoever owns the clock.
// A tick that falls due while the thread is busy comes once afterwards;
// further missed ticks are lost and the timer keeps its phase.
class TimerQueue {
 public:
  using Id = unsigned;

  Id add(Instant now, Milliseconds interval, std::function<void()> onTick);
  void remove(Id id);

  std::optional<Instant> nextDue() const;

  // Runs every timer that is due at `now` once, earliest first. Handlers may
  // run the queue again (a nested event wait); each timer is rescheduled
  // before its handler runs, so a nested run never repeats a tick. What a
  // handler raises is kept, not passed on: once one has failed, no further
  // tick runs. True when a handler ran.
  bool runDue(Instant now);

  // The first failure a handler raised, or null.
  std::exception_ptr failure() const { return failure_; }

 private:
  struct Entry {
    Milliseconds interval;
    Instant due;
    std::function<void()> onTick;
  };
  std::map<Id, Entry> timers_;
  Id nextId_ = 1;
  std::exception_ptr failure_;
};

}  // namespace rvz
