#include "platform/linux/posix_event_loop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "common/failures.h"
#include "platform/linux/system_failure.h"

namespace rvz {
namespace {

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

PosixEventLoop::PosixEventLoop() {
  // Blocked before anything else, so that a signal sent from now on waits in
  // the signalfd instead of ending the process.
  const sigset_t set = handledSignals();
  if (sigprocmask(SIG_BLOCK, &set, &previousMask_) != 0) throw systemFailure("sigprocmask");
  signals_ = UniqueFd(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals_.valid()) {
    const auto failure = systemFailure("signalfd");
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    throw failure;
  }
}

PosixEventLoop::~PosixEventLoop() {
  // Signals already taken are consumed here; only those sent after this
  // point get their default action.
  readSignals();
  signals_.reset();
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

void PosixEventLoop::addSource(int fd, std::function<void()> dispatch, std::function<bool()> closeWaiting) {
  sources_.push_back({fd, std::move(dispatch), std::move(closeWaiting)});
}

void PosixEventLoop::removeSource(int fd) {
  // While the sources are walked, a dispatch may remove its own or another:
  // the entry is only emptied, so that the walk misses none of the others.
  for (Source& source : sources_) {
    if (source.fd == fd) source = Source{-1, {}, {}};
  }
  if (walkingSources_ == 0) eraseRemovedSources();
}

void PosixEventLoop::eraseRemovedSources() {
  std::erase_if(sources_, [](const Source& source) { return source.fd < 0; });
}

bool PosixEventLoop::quitRequested() const { return quit_ || stopWaiting(); }

bool PosixEventLoop::stopRequested() const { return stopRequested_ || stopWaiting(); }

bool PosixEventLoop::stopWaiting() const {
  // Blocked, so a signal sent waits here until the signalfd is read.
  sigset_t pending;
  if (sigpending(&pending) == 0 &&
      (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1)) {
    return true;
  }
  return std::any_of(sources_.begin(), sources_.end(),
                     [](const Source& source) { return source.closeWaiting && source.closeWaiting(); });
}

Instant PosixEventLoop::now() {
  return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

Timer PosixEventLoop::startTimer(Milliseconds interval, std::function<void()> onTick) {
  return Timer(this, timers_.add(now(), interval, std::move(onTick)));
}

void PosixEventLoop::stopTimer(unsigned id) { timers_.remove(id); }

std::vector<int> PosixEventLoop::eventDescriptors() const {
  std::vector<int> fds;
  for (const auto& source : sources_) {
    if (source.fd >= 0) fds.push_back(source.fd);
  }
  fds.push_back(signals_.get());
  return fds;
}

bool PosixEventLoop::readSignals() {
  bool handled = false;
  signalfd_siginfo info;
  while (read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    handled = true;
    quit(QuitReason::TerminationRequest);
  }
  return handled;
}

void PosixEventLoop::quit(QuitReason reason) {
  if (reason != QuitReason::HandlerFailure) stopRequested_ = true;
  if (!quit_) quitReason_ = reason;
  quit_ = true;
}

bool PosixEventLoop::deliver(bool runTicks) {
  // Indexed: a dispatch may add a source (the first window registers the
  // X connection, an accepted activation waits for its request).
  {
    // Counted for as long as the walk lasts, also when a dispatch throws.
    struct Walking {
      explicit Walking(PosixEventLoop& walked) : loop(walked) { ++loop.walkingSources_; }
      ~Walking() {
        if (--loop.walkingSources_ == 0) loop.eraseRemovedSources();
      }
      Walking(const Walking&) = delete;
      Walking& operator=(const Walking&) = delete;
      PosixEventLoop& loop;
    } const walking(*this);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (sources_[i].fd < 0) continue;
      const auto dispatch = sources_[i].dispatch;
      dispatch();
    }
  }
  bool handled = readSignals();
  if (runTicks && timers_.runDue(now())) {
    handled = true;
    if (timers_.failure()) quit(QuitReason::HandlerFailure);
  }
  return handled;
}

void PosixEventLoop::waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) {
  while (!quit_ && !done() && !(deadline && now() >= *deadline)) {
    // `done` is looked at after every delivery: a source's dispatch may
    // settle it (an activation accepted) and leave nothing readable that
    // would end the sleep.
    if (deliver() || quit_ || done()) continue;
    sleepForEvents(deadline);
  }
}

void PosixEventLoop::waitWithoutTicks(const std::function<bool()>& done, std::optional<Instant> deadline) {
  while (!done() && !(deadline && now() >= *deadline)) {
    if (deliver(/*runTicks=*/false) || done()) continue;
    sleepForEvents(deadline, /*wakeForTicks=*/false);
  }
}

void PosixEventLoop::waitForEvents(std::optional<Instant> deadline) {
  if (deliver() || quit_) return;
  sleepForEvents(deadline);
  deliver();
}

void PosixEventLoop::sleepForEvents(std::optional<Instant> deadline, bool wakeForTicks) {
  std::optional<Instant> wakeUp = wakeForTicks ? timers_.nextDue() : std::nullopt;
  if (deadline && (!wakeUp || *deadline < *wakeUp)) wakeUp = deadline;
  int timeoutMs = -1;
  if (wakeUp) {
    // Rounded up: waking a fraction early would find nothing due and spin.
    const auto left = std::chrono::ceil<Milliseconds>(*wakeUp - now()).count();
    timeoutMs = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
  }

  std::vector<pollfd> fds;
  for (const int fd : eventDescriptors()) fds.push_back({fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) throw systemFailure("poll");
}

}  // namespace rvz
