#include "platform/linux/posix_event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    readEnd = UniqueFd(ends[0]);
    writeEnd = UniqueFd(ends[1]);
  }
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// A child that writes one byte into `fd` after `delay` and ends.
pid_t writeLater(int fd, std::chrono::milliseconds delay) {
  const pid_t child = fork();
  if (child == 0) {
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(delay).count())};
    nanosleep(&pause, nullptr);
    const char byte = 'x';
    _exit(write(fd, &byte, 1) == 1 ? 0 : 1);
  }
  return child;
}

// Watches `pipe`, counting the bytes each dispatch reads from it.
void countBytesRead(PosixEventLoop& loop, Pipe& pipe, int& bytes) {
  loop.addSource(pipe.readEnd.get(), [&pipe, &bytes] {
    char byte;
    while (read(pipe.readEnd.get(), &byte, 1) == 1) ++bytes;
  });
}

TEST(PosixEventLoop, ClockIsSteadyAndMovesOn) {
  PosixEventLoop loop;
  const Instant first = loop.now();
  const Instant second = loop.now();
  EXPECT_LE(first, second);
  loop.waitForEvents(loop.now() + 20ms);
  EXPECT_GE(loop.now() - first, 20ms);
}

TEST(PosixEventLoop, TimerTicksOnTheRealClock) {
  PosixEventLoop loop;
  const Instant start = loop.now();
  std::optional<Instant> tickedAt;
  const Timer timer = loop.startTimer(30ms, [&] { tickedAt = loop.now(); });
  ASSERT_TRUE(loop.nextTimerDue().has_value());
  EXPECT_GE(*loop.nextTimerDue(), start + 30ms);
  EXPECT_LE(*loop.nextTimerDue(), loop.now() + 30ms);
  const Instant giveUp = start + 5s;
  while (!tickedAt && loop.now() < giveUp) loop.waitForEvents(giveUp);
  ASSERT_TRUE(tickedAt.has_value());
  EXPECT_GE(*tickedAt - start, 30ms);
  EXPECT_LT(*tickedAt - start, 2s);
}

TEST(PosixEventLoop, StoppedTimerNeverTicks) {
  PosixEventLoop loop;
  int ticks = 0;
  {
    const Timer timer = loop.startTimer(10ms, [&] { ++ticks; });
  }
  EXPECT_FALSE(loop.nextTimerDue().has_value());
  loop.waitForEvents(loop.now() + 40ms);
  EXPECT_EQ(ticks, 0);
}

TEST(PosixEventLoop, WaitReturnsAtTheDeadlineWithoutSpinning) {
  PosixEventLoop loop;
  const Instant deadline = loop.now() + 200ms;
  const double cpuBefore = cpuSeconds();
  int waits = 0;
  while (loop.now() < deadline) {
    loop.waitForEvents(deadline);
    ++waits;
  }
  // One sleep to the deadline; rounding the sleep up to whole milliseconds
  // leaves no short waits just before it.
  EXPECT_EQ(waits, 1);
  EXPECT_LT(cpuSeconds() - cpuBefore, 0.1);
  EXPECT_LT(loop.now() - deadline, 100ms);
}

TEST(PosixEventLoop, WaitUntilATimerSleepsInsteadOfPolling) {
  PosixEventLoop loop;
  int ticks = 0;
  const Timer timer = loop.startTimer(100ms, [&] { ++ticks; });
  const double cpuBefore = cpuSeconds();
  int waits = 0;
  while (ticks < 3) {
    loop.waitForEvents(std::nullopt);
    ++waits;
  }
  EXPECT_EQ(waits, 3);
  EXPECT_LT(cpuSeconds() - cpuBefore, 0.1);
}

TEST(PosixEventLoop, ReadableSourceWakesTheWaitAndIsDispatched) {
  PosixEventLoop loop;
  Pipe pipe;
  int bytes = 0;
  countBytesRead(loop, pipe, bytes);
  const pid_t writer = writeLater(pipe.writeEnd.get(), 50ms);
  const Instant start = loop.now();
  const Instant giveUp = start + 10s;
  while (bytes == 0 && loop.now() < giveUp) loop.waitForEvents(giveUp);
  EXPECT_EQ(bytes, 1);
  EXPECT_LT(loop.now() - start, 5s);
  int status = 0;
  waitpid(writer, &status, 0);
}

TEST(PosixEventLoop, SourcesAreDispatchedBeforeEverySleep) {
  PosixEventLoop loop;
  int dispatches = 0;
  Pipe pipe;
  loop.addSource(pipe.readEnd.get(), [&] { ++dispatches; });
  loop.deliverPendingEvents();
  EXPECT_EQ(dispatches, 1);
  loop.waitForEvents(loop.now());
  EXPECT_GE(dispatches, 2);
}

TEST(PosixEventLoop, WaitEndsAsSoonAsASourceDispatchSettlesIt) {
  // The dispatch takes what made its descriptor readable (as an accepted
  // connection does), so nothing would wake the sleep afterwards.
  PosixEventLoop loop;
  Pipe pipe;
  bool settled = false;
  ASSERT_EQ(write(pipe.writeEnd.get(), "x", 1), 1);
  loop.addSource(pipe.readEnd.get(), [&] {
    char byte;
    if (read(pipe.readEnd.get(), &byte, 1) == 1) settled = true;
  });
  const Instant start = loop.now();
  loop.waitUntil([&] { return settled; }, start + 10s);
  EXPECT_TRUE(settled);
  EXPECT_LT(loop.now() - start, 1s);
}

TEST(PosixEventLoop, RemovedSourceIsNoLongerDispatched) {
  PosixEventLoop loop;
  int dispatches = 0;
  Pipe pipe;
  loop.addSource(pipe.readEnd.get(), [&] { ++dispatches; });
  loop.removeSource(pipe.readEnd.get());
  loop.deliverPendingEvents();
  EXPECT_EQ(dispatches, 0);
  EXPECT_EQ(loop.eventDescriptors().size(), 1u);
}

// A dispatch may remove its own source or another (an activation read, or
// closed to make room); every other source is still dispatched in that
// same delivery, and the removed ones no more.
TEST(PosixEventLoop, SourcesRemovedDuringADeliveryLeaveTheOthersDispatched) {
  PosixEventLoop loop;
  Pipe first;
  Pipe second;
  Pipe third;
  std::vector<int> dispatched;
  loop.addSource(first.readEnd.get(), [&] {
    dispatched.push_back(1);
    loop.removeSource(first.readEnd.get());
  });
  loop.addSource(second.readEnd.get(), [&] {
    dispatched.push_back(2);
    loop.removeSource(third.readEnd.get());
  });
  loop.addSource(third.readEnd.get(), [&] { dispatched.push_back(3); });
  Pipe fourth;
  loop.addSource(fourth.readEnd.get(), [&] { dispatched.push_back(4); });
  loop.deliverPendingEvents();
  loop.deliverPendingEvents();
  EXPECT_EQ(dispatched, (std::vector<int>{1, 2, 4, 2, 4}));
  EXPECT_EQ(loop.eventDescriptors().size(), 3u) << "the second, the fourth and the signals";
}

TEST(PosixEventLoop, DeliverPendingEventsNeverSleeps) {
  PosixEventLoop loop;
  int ticks = 0;
  const Timer timer = loop.startTimer(10s, [&] { ++ticks; });
  const Instant start = loop.now();
  loop.deliverPendingEvents();
  EXPECT_EQ(ticks, 0);
  EXPECT_LT(loop.now() - start, 1s);
}

TEST(PosixEventLoop, DeliverPendingEventsRunsDueTicks) {
  PosixEventLoop loop;
  int ticks = 0;
  const Timer timer = loop.startTimer(1ms, [&] { ++ticks; });
  const Instant due = *loop.nextTimerDue();
  // Busy past the due time, as a long refresh would be.
  const timespec busy{0, 5'000'000};
  while (loop.now() < due + 5ms) nanosleep(&busy, nullptr);
  loop.deliverPendingEvents();
  EXPECT_EQ(ticks, 1);
}

struct SignalCase {
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << sigabbrev_np(c.signal); }

class PosixEventLoopSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(PosixEventLoopSignal, ArrivesAsAnEvent) {
  const SignalCase c = GetParam();
  PosixEventLoop loop;
  ASSERT_EQ(kill(getpid(), c.signal), 0);
  const Instant giveUp = loop.now() + 5s;
  while (!loop.quitRequested() && loop.now() < giveUp) loop.waitForEvents(giveUp);
  EXPECT_TRUE(loop.quitRequested());
}

INSTANTIATE_TEST_SUITE_P(Table, PosixEventLoopSignal,
                         testing::Values(SignalCase{SIGTERM}, SignalCase{SIGINT}),
                         [](const testing::TestParamInfo<SignalCase>& param) {
                           return std::string(sigabbrev_np(param.param.signal));
                         });

TEST_P(PosixEventLoopSignal, IsSeenBeforeAnyEventIsDelivered) {
  // What a slide does between its frames: it only asks.
  PosixEventLoop loop;
  ASSERT_FALSE(loop.quitRequested());
  ASSERT_EQ(kill(getpid(), GetParam().signal), 0);
  EXPECT_TRUE(loop.quitRequested());
  loop.deliverPendingEvents();
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_TRUE(loop.stopRequested());
}

TEST(PosixEventLoop, SignalMakesTheEventDescriptorsReadable) {
  PosixEventLoop loop;
  Pipe pipe;
  loop.addSource(pipe.readEnd.get(), [] {});
  const auto fds = loop.eventDescriptors();
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(fds[0], pipe.readEnd.get());
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  // What another wait (the HTTP fetch) does: poll the descriptors, then deliver.
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  ASSERT_EQ(poll(polled.data(), polled.size(), 5000), 1);
  EXPECT_TRUE(polled[1].revents & POLLIN);
  loop.deliverPendingEvents();
  EXPECT_TRUE(loop.quitRequested());
}

TEST(PosixEventLoop, QuitRequestEndsTheWaitAtOnce) {
  PosixEventLoop loop;
  loop.requestQuit();
  const Instant start = loop.now();
  loop.waitForEvents(start + 10s);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_LT(loop.now() - start, 1s);
}

TEST(PosixEventLoop, SignalMaskIsRestoredAfterwards) {
  sigset_t before;
  sigprocmask(SIG_SETMASK, nullptr, &before);
  ASSERT_FALSE(sigismember(&before, SIGTERM));
  {
    PosixEventLoop loop;
    sigset_t during;
    sigprocmask(SIG_SETMASK, nullptr, &during);
    EXPECT_TRUE(sigismember(&during, SIGTERM));
    EXPECT_TRUE(sigismember(&during, SIGINT));
    // A second start talks to the instance over its socket, not by signal.
    EXPECT_FALSE(sigismember(&during, SIGUSR1));
  }
  sigset_t after;
  sigprocmask(SIG_SETMASK, nullptr, &after);
  EXPECT_FALSE(sigismember(&after, SIGTERM));
  EXPECT_FALSE(sigismember(&after, SIGINT));
}

TEST(PosixEventLoop, WaitWithoutTicksServesSourcesAndSignalsButNoTimer) {
  PosixEventLoop loop;
  int ticks = 0;
  const Timer counting = loop.startTimer(10ms, [&] { ++ticks; });
  Pipe pipe;
  int dispatched = 0;
  countBytesRead(loop, pipe, dispatched);
  const pid_t writer = writeLater(pipe.writeEnd.get(), 50ms);
  const Instant start = loop.now();
  loop.waitWithoutTicks([] { return false; }, start + 300ms);
  waitpid(writer, nullptr, 0);
  EXPECT_GE(loop.now() - start, 300ms);
  EXPECT_LT(loop.now() - start, 2s) << "the ticks that fell due kept it spinning or asleep";
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(ticks, 0);
  // A stop request is served and ends a wait that asks for it.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  loop.waitWithoutTicks([&] { return loop.stopRequested(); }, loop.now() + 5s);
  EXPECT_TRUE(loop.stopRequested());
  EXPECT_EQ(ticks, 0);
  // Ticks come again once events are delivered as usual.
  loop.deliverPendingEvents();
  EXPECT_EQ(ticks, 1) << "a missed tick comes once afterwards";
}

TEST(PosixEventLoop, CloseWaitingInASourceCountsBeforeItIsDelivered) {
  PosixEventLoop loop;
  Pipe pipe;
  bool waiting = false;
  loop.addSource(
      pipe.readEnd.get(), [] {}, [&] { return waiting; });
  EXPECT_FALSE(loop.quitRequested());
  waiting = true;
  EXPECT_TRUE(loop.quitRequested());
  // Undelivered, it is a stop all the same: the report of a failure gives
  // way to it.
  EXPECT_TRUE(loop.stopRequested());
}

}  // namespace
}  // namespace rvz
