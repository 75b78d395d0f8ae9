#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include "platform/event_loop.h"
#include "platform/linux/unique_fd.h"
#include "timing/timer_queue.h"

namespace rvz {

// The event loop on poll(2): timers on the steady clock, descriptor sources
// (the X connection, the activation socket) and the termination signals,
// read from a signalfd so that they arrive as events on this thread.
class PosixEventLoop : public EventLoop {
 public:
  // Blocks SIGTERM and SIGINT for the process and takes them over;
  // throws PlatformFailure when that fails.
  PosixEventLoop();
  // Gives the signals back as they were.
  ~PosixEventLoop() override;
  PosixEventLoop(const PosixEventLoop&) = delete;
  PosixEventLoop& operator=(const PosixEventLoop&) = delete;

  // Watches `fd`; `dispatch` handles everything pending on it without
  // blocking. It also runs before every sleep, as a source may have read
  // events into a queue of its own. `closeWaiting`, if given, tells without
  // delivering anything whether a request to end waits among its events.
  void addSource(int fd, std::function<void()> dispatch, std::function<bool()> closeWaiting = {});

  // Stops watching `fd`.
  void removeSource(int fd);

  Instant now() override;
  Timer startTimer(Milliseconds interval, std::function<void()> onTick) override;
  void waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) override;
  // Also true while a termination signal waits to be read or a source has a
  // close waiting: a slide, which delivers no events between its frames,
  // still sees them at once.
  bool quitRequested() const override;
  void requestQuit() override { quit(QuitReason::ClosedFromOutside); }
  QuitReason quitReason() const override { return quitReason_; }
  std::exception_ptr tickFailure() const override { return timers_.failure(); }

  // True once a termination signal has come or a window was closed from
  // outside, or while either waits: a stop, which even the report of a
  // failure gives way to.
  bool stopRequested() const override;

  // Delivers events and signals but runs no timer tick, until `done` holds
  // or `deadline` passes; a request to end that is already pending does not
  // end it (a box that reports the failure of a handler stays up).
  void waitWithoutTicks(const std::function<bool()>& done, std::optional<Instant> deadline);

  // For a wait of the backend's own (the HTTP fetch) that sleeps on more
  // descriptors: handles every pending event and due tick without sleeping,
  // and tells what to sleep on and until when.
  void deliverPendingEvents() { deliver(); }
  std::vector<int> eventDescriptors() const;
  std::optional<Instant> nextTimerDue() const { return timers_.nextDue(); }

  // Sleeps until an event arrives, a timer falls due or `deadline` passes,
  // then delivers what is pending.
  void waitForEvents(std::optional<Instant> deadline);

 private:
  struct Source {
    int fd;
    std::function<void()> dispatch;
    std::function<bool()> closeWaiting;
  };

  void stopTimer(unsigned id) override;
  void eraseRemovedSources();
  // Runs what is pending now, ticks too unless told otherwise; true when it
  // handled a signal or a tick.
  bool deliver(bool runTicks = true);

  bool readSignals();
  void quit(QuitReason reason);
  // Whether a termination signal or a source's close waits undelivered.
  bool stopWaiting() const;
  // Sleeps until a descriptor is readable, a timer falls due (unless ticks
  // wait) or `deadline` passes; delivers nothing.
  void sleepForEvents(std::optional<Instant> deadline, bool wakeForTicks = true);

  sigset_t previousMask_;
  UniqueFd signals_;
  std::vector<Source> sources_;  // a removed one has fd -1 until no walk is on
  int walkingSources_ = 0;
  TimerQueue timers_;
  bool quit_ = false;
  bool stopRequested_ = false;
  QuitReason quitReason_ = QuitReason::NotRequested;
};

}  // namespace rvz
