#include "platform/posix/posix_event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include "event_loop_cases.h"
#include "platform/posix/unique_fd.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::EventLoopCase;

// Processor time used by this process, which hardly advances during a sleep. Compared with the
// loop's own clock, it tells a wait that slept from one that polled in a circle.
std::chrono::duration<double> cpuTime() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Posix, EventLoopCase,
                         testing::Values(test::EventLoopMaker{
                             "Posix", [] { return std::make_unique<PosixEventLoop>(); }, cpuTime}),
                         [](const auto& test) { return test.param.name; });

// Both ends are non-blocking, so a handler can read until nothing is left without getting stuck on
// an empty pipe.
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
    // The whole delay goes into the nanoseconds field, so it must stay below one second: 50ms
    // becomes 50,000,000, while nanosleep refuses 1,000,000,000 or more.
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(delay).count())};
    nanosleep(&pause, nullptr);
    const char byte = 'x';
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the test
    // process, which would otherwise print its pending output twice.
    _exit(write(fd, &byte, 1) == 1 ? 0 : 1);
  }
  return child;
}

// Watches `pipe` for reading, counting the bytes each handler reads.
DescriptorWatch countBytesRead(PosixEventLoop& loop, Pipe& pipe, int& bytes) {
  // The handler empties the pipe, since a byte left behind would keep the descriptor ready and
  // wake every later sleep. It holds references to pipe and bytes, so both must outlive the
  // returned watch.
  return loop.watch(pipe.readEnd.get(), {.readable = true}, [&pipe, &bytes](Readiness) {
    char byte;
    while (read(pipe.readEnd.get(), &byte, 1) == 1) ++bytes;
  });
}

TEST(PosixEventLoop, ReadableDescriptorWakesTheWaitAndItsHandlerRuns) {
  PosixEventLoop loop;
  Pipe pipe;
  int bytes = 0;
  const DescriptorWatch watch = countBytesRead(loop, pipe, bytes);
  const pid_t writer = writeLater(pipe.writeEnd.get(), 50ms);
  const Instant start = loop.now();
  const auto cpuBefore = cpuTime();
  loop.waitUntil([&] { return bytes > 0; }, start + 10s);
  EXPECT_EQ(bytes, 1);
  EXPECT_LT(loop.now() - start, 5s);
  // Meeting the 5s bound alone could also be done by polling; the processor time rules that out.
  EXPECT_LT(cpuTime() - cpuBefore, 100ms) << "it spun instead of sleeping";
  waitpid(writer, nullptr, 0);
}

TEST(PosixEventLoop, HandlerRunsOnlyForTheReadinessWanted) {
  PosixEventLoop loop;
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets), 0);
  const UniqueFd ours(sockets[0]);
  const UniqueFd theirs(sockets[1]);
  std::vector<Readiness> found;
  // Writable at once, readable only once the other end writes.
  DescriptorWatch watch =
      loop.watch(ours.get(), {.readable = true}, [&](Readiness ready) { found.push_back(ready); });
  loop.waitUntil([&] { return !found.empty(); }, loop.now() + 100ms);
  EXPECT_TRUE(found.empty()) << "run while nothing could be read";
  // Changes what the existing watch wants and keeps its handler. An idle stream socket has room to
  // send, so the next wait ends at once with writable set and readable clear.
  watch.watchFor({.readable = true, .writable = true});
  loop.waitUntil([&] { return !found.empty(); }, loop.now() + 5s);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].readable);
  EXPECT_TRUE(found[0].writable);
  // Narrowed again before the next wait, or the socket, still writable, could end it without the
  // byte having been noticed.
  watch.watchFor({.readable = true});
  found.clear();
  ASSERT_EQ(write(theirs.get(), "x", 1), 1);
  loop.waitUntil([&] { return !found.empty(); }, loop.now() + 5s);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].readable);
}

TEST(PosixEventLoop, HangUpCountsAsReadyForWhatIsWanted) {
  PosixEventLoop loop;
  Pipe pipe;
  std::optional<Readiness> found;
  const DescriptorWatch watch =
      loop.watch(pipe.readEnd.get(), {.readable = true}, [&](Readiness ready) { found = ready; });
  // Closing the only write end of an empty pipe makes Linux report a hang-up without readable
  // data, which the loop has to pass on as readable.
  pipe.writeEnd.reset();
  loop.waitUntil([&] { return found.has_value(); }, loop.now() + 5s);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->readable) << "the read that tells of the end would never come";
}

// The second function of a connection is its dispatch and must run even when the descriptor is
// silent, because events may already sit in a queue that the descriptor no longer shows. The timer
// is there only to force several sleeps.
TEST(PosixEventLoop, ConnectionIsDispatchedBeforeEverySleep) {
  PosixEventLoop loop;
  int dispatches = 0;
  Pipe pipe;
  const DescriptorWatch watch = loop.watchConnection(
      pipe.readEnd.get(), [&] { ++dispatches; }, [] { return false; });
  int ticks = 0;
  const Timer timer = loop.startTimer(10ms, [&] { ++ticks; });
  loop.waitUntil([&] { return ticks >= 3; }, loop.now() + 5s);
  // Nothing ever came on the descriptor: each sleep was preceded by one.
  EXPECT_GE(dispatches, 3);
}

TEST(PosixEventLoop, WaitEndsAsSoonAsAConnectionsDispatchSettlesIt) {
  // The dispatch takes what made its descriptor readable (as Xlib reads the
  // events into its queue), so nothing would wake the sleep afterwards.
  PosixEventLoop loop;
  Pipe pipe;
  bool settled = false;
  ASSERT_EQ(write(pipe.writeEnd.get(), "x", 1), 1);
  const DescriptorWatch watch = loop.watchConnection(
      pipe.readEnd.get(),
      [&] {
        char byte;
        if (read(pipe.readEnd.get(), &byte, 1) == 1) settled = true;
      },
      [] { return false; });
  const Instant start = loop.now();
  loop.waitUntil([&] { return settled; }, start + 10s);
  EXPECT_TRUE(settled);
  // Far below the 10s deadline, which shows that the condition is asked again between the dispatch
  // and the sleep.
  EXPECT_LT(loop.now() - start, 1s);
}

TEST(PosixEventLoop, StoppedWatchIsNoLongerHandled) {
  PosixEventLoop loop;
  int handled = 0;
  Pipe pipe;
  ASSERT_EQ(write(pipe.writeEnd.get(), "x", 1), 1);
  {
    // Ended by leaving the scope, while the next watch, on the same descriptor, is ended by
    // assigning an empty one over it. The byte stays unread, so a handler still registered would
    // run during the 50ms.
    const DescriptorWatch watch =
        loop.watch(pipe.readEnd.get(), {.readable = true}, [&](Readiness) { ++handled; });
  }
  DescriptorWatch moved = loop.watch(pipe.readEnd.get(), {.readable = true}, [&](Readiness) { ++handled; });
  moved = DescriptorWatch();
  loop.waitUntil([] { return false; }, loop.now() + 50ms);
  EXPECT_EQ(handled, 0);
}

// A handler may stop its own watch or another's (an activation read, or
// closed to make room); every other ready descriptor is still handled after
// the same sleep, and the stopped ones no more.
TEST(PosixEventLoop, WatchesStoppedDuringADeliveryLeaveTheOthersHandled) {
  PosixEventLoop loop;
  Pipe first;
  Pipe second;
  Pipe third;
  Pipe fourth;
  for (Pipe* pipe : {&first, &second, &third, &fourth}) ASSERT_EQ(write(pipe->writeEnd.get(), "x", 1), 1);
  std::vector<int> handled;
  // Declared ahead of the handlers, which reach them by reference and end them by assigning an
  // empty watch.
  DescriptorWatch firstWatch;
  DescriptorWatch thirdWatch;
  firstWatch = loop.watch(first.readEnd.get(), {.readable = true}, [&](Readiness) {
    handled.push_back(1);
    // Ends the watch whose handler is running, so the loop has to cope with its own set of watches
    // changing in the middle of a delivery.
    firstWatch = DescriptorWatch();
  });
  const DescriptorWatch secondWatch = loop.watch(second.readEnd.get(), {.readable = true}, [&](Readiness) {
    handled.push_back(2);
    thirdWatch = DescriptorWatch();
  });
  thirdWatch = loop.watch(third.readEnd.get(), {.readable = true}, [&](Readiness) { handled.push_back(3); });
  const DescriptorWatch fourthWatch =
      loop.watch(fourth.readEnd.get(), {.readable = true}, [&](Readiness) { handled.push_back(4); });
  loop.waitUntil([&] { return handled.size() >= 5; }, loop.now() + 5s);
  // Nothing is read, so the second and fourth stay ready.
  ASSERT_GE(handled.size(), 5u);
  // First round: 1 runs and stops itself, 2 runs and stops the third before its turn, 4 still
  // runs. Second round: only 2 and 4 are left. The order also shows that handlers run in the order
  // of registration.
  EXPECT_EQ(std::vector<int>(handled.begin(), handled.begin() + 5), (std::vector<int>{1, 2, 4, 2, 4}));
}

TEST(PosixEventLoop, WatchAddedByAHandlerIsHandledAfterTheNextSleep) {
  // As an accepted activation waits for its request.
  PosixEventLoop loop;
  Pipe announced;
  Pipe added;
  ASSERT_EQ(write(announced.writeEnd.get(), "x", 1), 1);
  ASSERT_EQ(write(added.writeEnd.get(), "x", 1), 1);
  DescriptorWatch second;
  bool secondHandled = false;
  const DescriptorWatch first = loop.watch(announced.readEnd.get(), {.readable = true}, [&](Readiness) {
    // Taking the byte keeps this handler from running again, when it would replace the second
    // watch with a new one that has not had its turn yet.
    char byte;
    (void)read(announced.readEnd.get(), &byte, 1);
    second = loop.watch(added.readEnd.get(), {.readable = true}, [&](Readiness) { secondHandled = true; });
  });
  loop.waitUntil([&] { return secondHandled; }, loop.now() + 5s);
  EXPECT_TRUE(secondHandled);
}

struct SignalCase {
  int signal;
};

// Lets GoogleTest print the parameter as a short signal name such as TERM instead of raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << sigabbrev_np(c.signal); }

class PosixEventLoopSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(PosixEventLoopSignal, ArrivesAsAnEventAndEndsTheSleep) {
  const SignalCase c = GetParam();
  PosixEventLoop loop;
  // Taken before the fork, since getpid in the child would name the child and the signal would
  // miss this process.
  const pid_t self = getpid();
  const pid_t sender = fork();
  if (sender == 0) {
    const timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
    _exit(kill(self, c.signal) == 0 ? 0 : 1);
  }
  const Instant start = loop.now();
  // The condition never holds, so only the signal can end this wait before its 10s deadline.
  loop.waitUntil([] { return false; }, start + 10s);
  waitpid(sender, nullptr, 0);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  EXPECT_LT(loop.now() - start, 5s);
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
  // The loop has blocked the signal, so it stays pending; quitRequested has to notice it although
  // no wait has run.
  ASSERT_EQ(kill(getpid(), GetParam().signal), 0);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_TRUE(loop.stopRequested());
  // The answers must still hold after a wait. The signal must also have been taken before the loop
  // is destroyed, as restoring the mask with it pending would end the process.
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_TRUE(loop.stopRequested());
}

TEST(PosixEventLoop, SignalMaskIsRestoredAfterwards) {
  sigset_t before;
  sigprocmask(SIG_SETMASK, nullptr, &before);
  // Were SIGTERM blocked from the start, finding it blocked during the loop's life would prove
  // nothing.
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

TEST(PosixEventLoop, WaitWithoutTicksServesDescriptorsAndSignalsButNoTimer) {
  PosixEventLoop loop;
  int ticks = 0;
  const Timer counting = loop.startTimer(10ms, [&] { ++ticks; });
  Pipe pipe;
  // Hides the read function within this test, so the reading is left to countBytesRead.
  int read = 0;
  const DescriptorWatch watch = countBytesRead(loop, pipe, read);
  const pid_t writer = writeLater(pipe.writeEnd.get(), 50ms);
  const Instant start = loop.now();
  // The timer falls due about 30 times in these 300ms and must not run once. The byte is handled
  // but does not end the wait, as the condition stays false.
  loop.waitWithoutTicks([] { return false; }, start + 300ms);
  waitpid(writer, nullptr, 0);
  EXPECT_GE(loop.now() - start, 300ms);
  EXPECT_LT(loop.now() - start, 2s) << "the ticks that fell due kept it spinning or asleep";
  EXPECT_EQ(read, 1);
  EXPECT_EQ(ticks, 0);
  // A stop request is served and ends a wait that asks for it.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  loop.waitWithoutTicks([&] { return loop.stopRequested(); }, loop.now() + 5s);
  EXPECT_TRUE(loop.stopRequested());
  EXPECT_EQ(ticks, 0);
}

TEST(PosixEventLoop, CloseWaitingInAConnectionCountsBeforeItIsDelivered) {
  PosixEventLoop loop;
  Pipe pipe;
  bool waiting = false;
  // The last function tells whether a close is waiting in the connection's queue. quitRequested
  // has to ask it directly, because no wait runs in this test and nothing is dispatched.
  const DescriptorWatch watch = loop.watchConnection(
      pipe.readEnd.get(), [] {}, [&] { return waiting; });
  EXPECT_FALSE(loop.quitRequested());
  waiting = true;
  EXPECT_TRUE(loop.quitRequested());
  // Undelivered, it is a stop all the same: the report of a failure gives
  // way to it.
  EXPECT_TRUE(loop.stopRequested());
}

// The heartbeat comes from the waits alone: at the first one, then on
// while they run, also without ticks, and never while a handler holds the
// loop in a call that does not return.
TEST(PosixEventLoop, BeatsFromItsWaitsAloneAndNotWhileAHandlerHoldsIt) {
  PosixEventLoop loop;
  std::vector<Instant> beats;
  loop.beatWhileWaiting(20ms, [&] { beats.push_back(loop.now()); });
  EXPECT_TRUE(beats.empty()) << "a beat before any wait";

  std::optional<Instant> heldFrom, heldUntil;
  const Timer hold = loop.startTimer(150ms, [&] {
    if (heldFrom) return;
    heldFrom = loop.now();
    // The hold itself: a call that keeps the loop from waiting.
    poll(nullptr, 0, 300);
    heldUntil = loop.now();
  });
  loop.waitUntil([&] { return heldUntil && loop.now() >= *heldUntil + 100ms; }, loop.now() + 10s);
  ASSERT_TRUE(heldUntil.has_value());
  const auto during = std::count_if(beats.begin(), beats.end(),
                                    [&](Instant beat) { return beat > *heldFrom && beat < *heldUntil; });
  EXPECT_EQ(during, 0);
  EXPECT_GE(std::count_if(beats.begin(), beats.end(), [&](Instant beat) { return beat <= *heldFrom; }), 2);
  EXPECT_GE(std::count_if(beats.begin(), beats.end(), [&](Instant beat) { return beat >= *heldUntil; }), 2);

  const std::size_t before = beats.size();
  loop.waitWithoutTicks([] { return false; }, loop.now() + 100ms);
  EXPECT_GE(beats.size(), before + 2) << "none while a box waits";
}

}  // namespace
}  // namespace rvz
