/*
 * Hands a running timer from one Timer to another; a null loop_ marks one that owns nothing.
 */
#include "platform/event_loop.h"

#include <utility>

namespace rvz {

Timer::Timer(Timer&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // Stopped before its id is overwritten and lost.
    if (loop_ != nullptr) loop_->stopTimer(id_);
    loop_ = std::exchange(other.loop_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Timer::~Timer() {
  if (loop_ != nullptr) loop_->stopTimer(id_);
}

}  // namespace rvz
