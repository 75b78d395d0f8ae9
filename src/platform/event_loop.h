#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "timing/clock.h"

namespace rvz {

class EventLoop;

// Why the program was asked to end; the first request's reason counts.
enum class QuitReason {
  NotRequested,        // it was not
  ClosedFromOutside,   // its window was closed (requestQuit)
  TerminationRequest,  // the system asked it to end: a termination signal, the session ending
  HandlerFailure,      // a timer handler failed (tickFailure)
};

// A running timer; destroying it stops the timer.
class Timer {
 public:
  Timer() = default;
  Timer(EventLoop* loop, unsigned id) : loop_(loop), id_(id) {}
  Timer(Timer&& other) noexcept
      : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { stop(); }

 private:
  void stop();

  EventLoop* loop_ = nullptr;
  unsigned id_ = 0;
};

// The one thread's event delivery: window events, timer ticks and requests
// from outside (closing, activation), all handled on the caller's thread.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // The steady clock.
  virtual Instant now() = 0;

  // Starts a timer whose first tick falls due one interval from now.
  virtual Timer startTimer(Milliseconds interval, std::function<void()> onTick) = 0;

  // Delivers events and ticks, sleeping while none is pending, until `done`
  // holds, `deadline` passes or the program is asked to end. Waits may nest:
  // a handler run from here may wait again.
  virtual void waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) = 0;

  // True once the program has been asked to end (its window closed from
  // outside, a termination request, or a failed timer handler).
  virtual bool quitRequested() const = 0;
  // True once the program has been asked to end from outside (its window
  // closed, a termination request); a failed timer handler does not count.
  virtual bool stopRequested() const = 0;
  // Asks the program to end because its window was closed from outside.
  virtual void requestQuit() = 0;

  // Why quitRequested() holds, for the journal's last line.
  virtual QuitReason quitReason() const = 0;

  // The first failure a timer handler raised, whichever wait delivered its
  // tick; raising one also asks the program to end.
  virtual std::exception_ptr tickFailure() const = 0;

 private:
  friend class Timer;
  virtual void stopTimer(unsigned id) = 0;
};

inline Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    stop();
    loop_ = std::exchange(other.loop_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

inline void Timer::stop() {
  if (loop_ != nullptr) loop_->stopTimer(id_);
  loop_ = nullptr;
}

}  // namespace rvz
