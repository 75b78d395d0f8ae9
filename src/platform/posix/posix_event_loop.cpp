#include "platform/posix/posix_event_loop.h"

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
#include "platform/posix/system_failure.h"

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

void DescriptorWatch::watchFor(Readiness wanted) {
  if (loop_ == nullptr) return;
  if (auto* watched = loop_->find(id_)) watched->wanted = wanted;
}

void DescriptorWatch::stop() {
  if (loop_ != nullptr) loop_->stopWatch(id_);
  loop_ = nullptr;
}

PosixEventLoop::Walk::Walk(PosixEventLoop& loop) : loop_(loop) { ++loop_.walks_; }

PosixEventLoop::Walk::~Walk() {
  if (--loop_.walks_ == 0) loop_.eraseStopped();
}

DescriptorWatch PosixEventLoop::watch(int fd, Readiness wanted, std::function<void(Readiness)> onReady) {
  return add({0, fd, wanted, std::move(onReady), {}, {}, {}});
}

DescriptorWatch PosixEventLoop::watchConnection(int fd, std::function<void()> dispatch,
                                                std::function<bool()> closeWaiting) {
  return add({0, fd, Readiness{true, false}, {}, std::move(dispatch), std::move(closeWaiting), {}});
}

DescriptorWatch PosixEventLoop::add(Watched watched) {
  watched.id = nextWatchId_++;
  const unsigned id = watched.id;
  watched_.push_back(std::move(watched));
  return DescriptorWatch(this, id);
}

PosixEventLoop::Watched* PosixEventLoop::find(unsigned id) {
  const auto it =
      std::find_if(watched_.begin(), watched_.end(), [id](const Watched& w) { return w.id == id; });
  return it == watched_.end() ? nullptr : &*it;
}

void PosixEventLoop::stopWatch(unsigned id) {
  // While the watches are walked, a handler may stop its own or another:
  // the entry is only emptied, so that the walk misses none of the others.
  if (Watched* watched = find(id)) *watched = Watched{0, -1, {}, {}, {}, {}, {}};
  if (walks_ == 0) eraseStopped();
}

void PosixEventLoop::eraseStopped() {
  std::erase_if(watched_, [](const Watched& watched) { return watched.id == 0; });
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
  return std::any_of(watched_.begin(), watched_.end(),
                     [](const Watched& watched) { return watched.closeWaiting && watched.closeWaiting(); });
}

Instant PosixEventLoop::now() {
  return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

Timer PosixEventLoop::startTimer(Milliseconds interval, std::function<void()> onTick) {
  return Timer(this, timers_.add(now(), interval, std::move(onTick)));
}

void PosixEventLoop::stopTimer(unsigned id) { timers_.remove(id); }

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
  {
    // Indexed, each handler copied before it runs: a handler may add a
    // watch (the first window watches the X connection).
    const Walk walk(*this);
    for (std::size_t i = 0; i < watched_.size(); ++i) {
      if (watched_[i].id == 0 || !watched_[i].dispatch) continue;
      const auto dispatch = watched_[i].dispatch;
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

void PosixEventLoop::deliverReady() {
  const Walk walk(*this);
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    // Taken before the handler runs: a wait nested in it polls afresh, and
    // what it finds is handled there, not again here.
    const Readiness found = std::exchange(watched_[i].found, Readiness{});
    if (watched_[i].id == 0 || !watched_[i].onReady || !(found.readable || found.writable)) continue;
    const auto onReady = watched_[i].onReady;
    onReady(found);
  }
}

void PosixEventLoop::waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) {
  while (!quit_ && !done() && !(deadline && now() >= *deadline)) {
    // `done` is looked at after every delivery: a connection's dispatch
    // may settle it and leave nothing readable that would end the sleep.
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

void PosixEventLoop::sleepForEvents(std::optional<Instant> deadline, bool wakeForTicks) {
  std::optional<Instant> wakeUp = wakeForTicks ? timers_.nextDue() : std::nullopt;
  if (deadline && (!wakeUp || *deadline < *wakeUp)) wakeUp = deadline;
  if (heartbeat_) {
    const Instant nextBeat = heartbeat_->beatWhenDue(now());
    if (!wakeUp || nextBeat < *wakeUp) wakeUp = nextBeat;
  }
  int timeoutMs = -1;
  if (wakeUp) {
    // Rounded up: waking a fraction early would find nothing due and spin.
    const auto left = std::chrono::ceil<Milliseconds>(*wakeUp - now()).count();
    timeoutMs = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
  }

  // One entry for each watch, in the same order, and the signals last.
  std::vector<pollfd> fds;
  for (const Watched& watched : watched_) {
    const auto events =
        static_cast<short>((watched.wanted.readable ? POLLIN : 0) | (watched.wanted.writable ? POLLOUT : 0));
    fds.push_back({watched.id == 0 ? -1 : watched.fd, events, 0});
  }
  fds.push_back({signals_.get(), POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
    if (errno == EINTR) return;
    throw systemFailure("poll");
  }
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    const short found = fds[i].revents;
    const bool failed = (found & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    watched_[i].found = {(found & POLLIN) != 0 || failed, (found & POLLOUT) != 0 || failed};
  }
  deliverReady();
}

}  // namespace rvz
