#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace rvz {

class EventLoop;

// A running timer; destroying it stops the timer.
class Timer {
 public:
  Timer() = default;
  Timer(EventLoop* loop, unsigned id) : loop_(loop), id_(id) {}
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer();

 private:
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

  // Handles every pending event and every due tick, then returns; never sleeps.
  virtual void deliverPendingEvents() = 0;

  // Sleeps until an event arrives, a timer falls due or `deadline` passes,
  // then delivers what is pending.
  virtual void waitForEvents(std::optional<Instant> deadline) = 0;

  // Descriptors that become readable when events are pending, so that
  // another wait (the HTTP fetch) can sleep on them too.
  virtual std::vector<int> eventDescriptors() = 0;

  // When the next timer tick falls due, if any timer runs.
  virtual std::optional<Instant> nextTimerDue() = 0;

  // True once the program has been asked to end (its window closed from
  // outside, or a termination signal).
  virtual bool quitRequested() const = 0;
  virtual void requestQuit() = 0;

 private:
  friend class Timer;
  virtual void stopTimer(unsigned id) = 0;
};

}  // namespace rvz
