#include "timing/timer_queue.h"

namespace rvz {

TimerQueue::Id TimerQueue::add(Instant now, Milliseconds interval, std::function<void()> onTick) {
  const Id id = nextId_++;
  timers_.emplace(id, Entry{interval, now + interval, std::move(onTick)});
  return id;
}

void TimerQueue::remove(Id id) { timers_.erase(id); }

std::optional<Instant> TimerQueue::nextDue() const {
  std::optional<Instant> earliest;
  for (const auto& [id, entry] : timers_) {
    if (!earliest || entry.due < *earliest) earliest = entry.due;
  }
  return earliest;
}

bool TimerQueue::runDue(Instant now) {
  bool ran = false;
  while (!failure_) {
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= now && (earliest == timers_.end() || it->second.due < earliest->second.due)) {
        earliest = it;
      }
    }
    if (earliest == timers_.end()) break;

    Entry& entry = earliest->second;
    const auto missed = (now - entry.due) / entry.interval;
    entry.due += entry.interval * (missed + 1);
    // A copy: the handler may remove its own timer.
    const auto onTick = entry.onTick;
    ran = true;
    // The one boundary for what tick handlers raise: the same failure ends
    // up here whether the tick came from the main wait or from one nested in
    // a fetch, so no caller of that wait can swallow it.
    try {
      onTick();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  return ran;
}

}  // namespace rvz
