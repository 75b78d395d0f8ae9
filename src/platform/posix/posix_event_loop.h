#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/posix/posix_loop_heartbeat.h"
#include "platform/posix/unique_fd.h"
#include "platform/socket_watching.h"
#include "timing/timer_queue.h"

namespace rvz {

class PosixEventLoop;

// What a watched descriptor is ready for, or is to be watched for. An error
// or a hang-up counts as both: the next read or write tells which it was.
struct Readiness {
  bool readable = false;
  bool writable = false;
};

// A watched descriptor; destroying the watch stops it.
class DescriptorWatch {
 public:
  DescriptorWatch() = default;
  DescriptorWatch(DescriptorWatch&& other) noexcept
      : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  DescriptorWatch& operator=(DescriptorWatch&& other) noexcept;
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;
  ~DescriptorWatch() { stop(); }

  bool watching() const { return loop_ != nullptr; }

  // What the descriptor is watched for from now on.
  void watchFor(Readiness wanted);

 private:
  friend class PosixEventLoop;
  DescriptorWatch(PosixEventLoop* loop, unsigned id) : loop_(loop), id_(id) {}
  void stop();

  PosixEventLoop* loop_ = nullptr;
  unsigned id_ = 0;
};

// The event loop on poll(2), where the running program does all its
// waiting: timers on the steady clock, watched descriptors (the X
// connection, the activation socket, the HTTP fetch's sockets) and the
// termination signals, read from a signalfd so that they arrive as events
// on this thread.
class PosixEventLoop : public EventLoop, public SocketWatching {
 public:
  // Blocks SIGTERM and SIGINT for the process and takes them over;
  // throws PlatformFailure when that fails.
  PosixEventLoop();
  // Gives the signals back as they were.
  ~PosixEventLoop() override;
  PosixEventLoop(const PosixEventLoop&) = delete;
  PosixEventLoop& operator=(const PosixEventLoop&) = delete;

  // Runs `onReady` with what `fd` is ready for whenever a wait finds it
  // ready for some of `wanted`, or failed. The handler must not block: it
  // takes what is there and returns.
  [[nodiscard]] DescriptorWatch watch(int fd, Readiness wanted, std::function<void(Readiness)> onReady);

  // The same for a transfer's socket (posix_socket_watch.cpp).
  std::unique_ptr<SocketWatch> watchSocket(NativeSocket socket, SocketReadiness wanted,
                                           std::function<void(SocketReadiness)> onReady) override;

  // Watches the connection of a window system: `dispatch` handles
  // everything pending on it without blocking, and runs before every sleep,
  // as the connection may have read events into a queue of its own.
  // `closeWaiting` tells without delivering anything whether a request to
  // end waits among its events.
  [[nodiscard]] DescriptorWatch watchConnection(int fd, std::function<void()> dispatch,
                                                std::function<bool()> closeWaiting);

  Instant now() override;
  Timer startTimer(Milliseconds interval, std::function<void()> onTick) override;
  void waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) override;
  // Also true while a termination signal waits to be read or a connection
  // has a close waiting: a slide, which delivers no events between its
  // frames, still sees them at once.
  bool quitRequested() const override;
  void requestQuit() override { quit(QuitReason::ClosedFromOutside); }
  QuitReason quitReason() const override { return quitReason_; }
  std::exception_ptr tickFailure() const override { return timers_.failure(); }

  // True once a termination signal has come or a window was closed from
  // outside, or while either waits: a stop, which even the report of a
  // failure gives way to.
  bool stopRequested() const override;

  // Runs `beat` from this loop's waits, at most `interval` apart while they
  // run, and from beatIfDue: a handler that never returns stops it.
  void beatWhileWaiting(Milliseconds interval, std::function<void()> beat) {
    heartbeat_.emplace(interval, std::move(beat));
  }
  // Gives the beat if one is due, for work that holds the loop long while
  // it shows that it runs: a slide, each of whose frames the display
  // server has taken.
  void beatIfDue() {
    if (heartbeat_) heartbeat_->beatWhenDue(now());
  }

  // Delivers events and signals but runs no timer tick, until `done` holds
  // or `deadline` passes; a request to end that is already pending does not
  // end it (a box that reports the failure of a handler stays up).
  void waitWithoutTicks(const std::function<bool()>& done, std::optional<Instant> deadline);

 private:
  friend class DescriptorWatch;

  struct Watched {
    unsigned id;  // 0 once its watch has stopped
    int fd;
    Readiness wanted;
    std::function<void(Readiness)> onReady;
    std::function<void()> dispatch;
    std::function<bool()> closeWaiting;
    Readiness found;  // what the last sleep found, until it is handled
  };

  // The number of walks over the watched descriptors under way, counted for
  // as long as one lasts, also when a handler throws: a handler may stop
  // watches, whose entries are erased once no walk is on.
  class Walk {
   public:
    explicit Walk(PosixEventLoop& loop);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

   private:
    PosixEventLoop& loop_;
  };

  DescriptorWatch add(Watched watched);
  Watched* find(unsigned id);
  void stopWatch(unsigned id);
  void eraseStopped();
  void stopTimer(unsigned id) override;
  // Runs the connections' dispatch, the signals and, unless told otherwise,
  // the due ticks; true when it handled a signal or a tick.
  bool deliver(bool runTicks = true);
  // Runs the handlers of the descriptors the last sleep found ready.
  void deliverReady();

  bool readSignals();
  void quit(QuitReason reason);
  // Whether a termination signal or a connection's close waits undelivered.
  bool stopWaiting() const;
  // Sleeps until a descriptor is ready, a timer falls due (unless ticks
  // wait) or `deadline` passes, then runs the ready descriptors' handlers.
  void sleepForEvents(std::optional<Instant> deadline, bool wakeForTicks = true);

  sigset_t previousMask_;
  UniqueFd signals_;
  std::vector<Watched> watched_;
  unsigned nextWatchId_ = 1;
  int walks_ = 0;
  TimerQueue timers_;
  std::optional<LoopHeartbeat> heartbeat_;
  bool quit_ = false;
  bool stopRequested_ = false;
  QuitReason quitReason_ = QuitReason::NotRequested;
};

inline DescriptorWatch& DescriptorWatch::operator=(DescriptorWatch&& other) noexcept {
  if (this != &other) {
    stop();
    loop_ = std::exchange(other.loop_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

}  // namespace rvz
