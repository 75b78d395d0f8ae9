#include "platform/posix/posix_loop_heartbeat.h"

namespace rvz {

Instant LoopHeartbeat::beatWhenDue(Instant now) {
  if (!next_ || now >= *next_) {
    beat_();
    next_ = now + interval_;
  }
  return *next_;
}

}  // namespace rvz
