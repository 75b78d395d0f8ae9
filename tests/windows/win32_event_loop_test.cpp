#include "platform/windows/win32_event_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "wait_for.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kTitle[] = L"Win32EventLoop test";

// The CPU time this process has used so far.
std::chrono::duration<double> cpuTime() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // 100-nanosecond units.
  return std::chrono::duration<double>(static_cast<double>(ticks(kernel) + ticks(user)) / 1e7);
}

HWND loopWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, kLoopWindowClass, kTitle); }

TEST(Win32EventLoop, FirstTickFallsDueOneIntervalAfterStartOnTheRealClock) {
  Win32EventLoop loop(kTitle);
  const Instant start = loop.now();
  std::optional<Instant> tickedAt;
  const Timer timer = loop.startTimer(50ms, [&] { tickedAt = loop.now(); });
  loop.waitUntil([&] { return tickedAt.has_value(); }, start + 5s);
  ASSERT_TRUE(tickedAt.has_value());
  EXPECT_GE(*tickedAt - start, 50ms);
  EXPECT_LT(*tickedAt - start, 1s);
}

TEST(Win32EventLoop, TicksMissedWhileBusyComeOnceAndThePhaseIsKept) {
  Win32EventLoop loop(kTitle);
  const Instant start = loop.now();
  std::vector<Instant> ticks;
  bool busy = true;
  const Timer timer = loop.startTimer(100ms, [&] {
    ticks.push_back(loop.now());
    if (busy) {
      busy = false;
      // Holds the thread up from 100 to 450 ms.
      std::this_thread::sleep_for(350ms);
    }
  });
  loop.waitUntil([&] { return ticks.size() >= 3; }, start + 5s);
  ASSERT_EQ(ticks.size(), 3u);
  // The ticks due at 200, 300 and 400 ms come once, as soon as the thread
  // is free; the next keeps the timer's phase (500 ms, not 550 ms).
  EXPECT_GE(ticks[1] - start, 450ms);
  EXPECT_LT(ticks[1] - start, 500ms);
  EXPECT_GE(ticks[2] - start, 500ms);
  EXPECT_LT(ticks[2] - start, 550ms);
}

TEST(Win32EventLoop, StoppedTimerNeverTicks) {
  Win32EventLoop loop(kTitle);
  int ticks = 0;
  {
    const Timer timer = loop.startTimer(10ms, [&] { ++ticks; });
  }
  loop.waitUntil([] { return false; }, loop.now() + 60ms);
  EXPECT_EQ(ticks, 0);
}

TEST(Win32EventLoop, WaitReturnsAtTheDeadlineWithoutSpinning) {
  Win32EventLoop loop(kTitle);
  const Instant deadline = loop.now() + 300ms;
  const auto cpuBefore = cpuTime();
  loop.waitUntil([] { return false; }, deadline);
  EXPECT_GE(loop.now(), deadline);
  EXPECT_LT(loop.now() - deadline, 150ms);
  EXPECT_LT(cpuTime() - cpuBefore, 100ms);
}

TEST(Win32EventLoop, WaitBetweenTicksSleepsInsteadOfPolling) {
  Win32EventLoop loop(kTitle);
  int ticks = 0;
  const Timer timer = loop.startTimer(100ms, [&] { ++ticks; });
  const auto cpuBefore = cpuTime();
  loop.waitUntil([&] { return ticks >= 3; }, loop.now() + 5s);
  EXPECT_EQ(ticks, 3);
  EXPECT_LT(cpuTime() - cpuBefore, 100ms);
}

TEST(Win32EventLoop, SignalOfTheWatchedHandleEndsTheSleep) {
  Win32EventLoop loop(kTitle);
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.valid());
  const Instant start = loop.now();
  std::thread signaller([&] {
    std::this_thread::sleep_for(100ms);  // the other thread's part: signal during the wait
    SetEvent(event.get());
  });
  loop.waitUntil([&] { return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }, start + 10s,
                 event.get());
  signaller.join();
  EXPECT_GE(loop.now() - start, 100ms);
  EXPECT_LT(loop.now() - start, 2s);
}

TEST(Win32EventLoop, WaitInsideAHandlerDoesNotWatchTheOuterWaitsHandle) {
  Win32EventLoop loop(kTitle);
  // Signalled all along: a nested wait that watched it would never sleep,
  // and would test its condition over and over instead.
  const UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  ASSERT_TRUE(event.valid());
  int innerLooks = 0;
  bool entered = false;
  bool outerDone = false;
  const Timer timer = loop.startTimer(50ms, [&] {
    if (std::exchange(entered, true)) return;
    loop.waitUntil(
        [&] {
          ++innerLooks;
          return false;
        },
        loop.now() + 300ms);
    outerDone = true;
  });
  loop.waitUntil([&] { return outerDone; }, loop.now() + 10s, event.get());
  ASSERT_TRUE(outerDone);
  // About one look for each of the timer's six ticks in 300 ms.
  EXPECT_LT(innerLooks, 50);
}

TEST(Win32EventLoop, WakeFromAnotherThreadEndsTheWaitOnceItsConditionHolds) {
  Win32EventLoop loop(kTitle);
  std::atomic<bool> answered = false;
  const Instant start = loop.now();
  std::thread worker([&] {
    std::this_thread::sleep_for(100ms);
    answered = true;
    loop.wake();
  });
  const auto cpuBefore = cpuTime();
  loop.waitUntil([&] { return answered.load(); }, start + 10s);
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_GE(loop.now() - start, 100ms);
  EXPECT_LT(loop.now() - start, 2s);
  EXPECT_LT(cpuTime() - cpuBefore, 100ms);
}

TEST(Win32EventLoop, WindowMessagesAreDeliveredDuringAWait) {
  Win32EventLoop loop(kTitle);
  int activations = 0;
  loop.onActivate([&] { ++activations; });
  const HWND window = loopWindow();
  ASSERT_NE(window, nullptr);
  // Posted from another thread, as a second start of the program does from
  // another process.
  std::thread other([window] { PostMessageW(window, kActivateMessage, 0, 0); });
  loop.waitUntil([&] { return activations > 0; }, loop.now() + 5s);
  other.join();
  EXPECT_EQ(activations, 1);
}

TEST(Win32EventLoop, QuitMessageEndsTheWaitAsATerminationRequest) {
  Win32EventLoop loop(kTitle);
  int observed = 0;
  loop.onQuit([&] { ++observed; });
  PostQuitMessage(0);
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  EXPECT_EQ(observed, 1);
}

TEST(Win32EventLoop, CloseOrQuitWaitingInTheQueueCountsBeforeItIsRead) {
  // A slide reads no messages between its frames but asks between them.
  {
    Win32EventLoop loop(kTitle);
    EXPECT_FALSE(loop.quitRequested());
    // The loop's own window closed: whoever sent it wants the program to end.
    PostMessageW(loopWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(loop.quitRequested());
    loop.waitUntil([] { return false; }, loop.now() + 5s);
    EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  }
  {
    Win32EventLoop loop(kTitle);
    PostQuitMessage(0);
    EXPECT_TRUE(loop.quitRequested());
    loop.waitUntil([] { return false; }, loop.now() + 5s);
    EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  }
}

TEST(Win32EventLoop, CloseSentFromAnotherThreadOrASystemMenuCloseCountsBeforeTheQueueIsRead) {
  {
    Win32EventLoop loop(kTitle);
    const HWND window = loopWindow();
    // SendMessage returns only once the loop's thread has handled it.
    std::thread sender([window] { SendMessageW(window, WM_CLOSE, 0, 0); });
    EXPECT_TRUE(test::waitFor([&] { return loop.quitRequested(); }, 5s));
    sender.join();
    EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  }
  {
    Win32EventLoop loop(kTitle);
    PostMessageW(loopWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(loop.quitRequested());
    loop.deliverPending();
    PostMessageW(loopWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(loop.quitRequested());
  }
}

TEST(Win32EventLoop, FirstReasonToQuitCounts) {
  Win32EventLoop loop(kTitle);
  EXPECT_EQ(loop.quitReason(), QuitReason::NotRequested);
  loop.requestQuit();
  loop.requestTermination();
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(loop.quitReason(), QuitReason::ClosedFromOutside);
}

TEST(Win32EventLoop, WaitReturnsAtOnceOnceQuitIsRequested) {
  Win32EventLoop loop(kTitle);
  loop.requestQuit();
  const Instant start = loop.now();
  loop.waitUntil([] { return false; }, std::nullopt);
  EXPECT_LT(loop.now() - start, 100ms);
}

// Where the tick runs: in the main wait, or in a wait nested in a handler
// (as the fetch's wait is nested in the refresh).
struct TickFailureCase {
  const char* name;
  bool nested;
};

void PrintTo(const TickFailureCase& tickCase, std::ostream* out) { *out << tickCase.name; }

class Win32EventLoopTickFailure : public testing::TestWithParam<TickFailureCase> {};

TEST_P(Win32EventLoopTickFailure, EndsTheProgramWithTheFailureWhereverTheTickRan) {
  Win32EventLoop loop(kTitle);
  bool nestedWaitRan = false;
  const Timer failing = loop.startTimer(30ms, [] { throw std::runtime_error("handler failed"); });
  Timer outer;
  if (GetParam().nested) {
    outer = loop.startTimer(10ms, [&] {
      nestedWaitRan = true;
      loop.waitUntil([] { return false; }, loop.now() + 2s);
    });
  }
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  EXPECT_EQ(nestedWaitRan, GetParam().nested);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(loop.quitReason(), QuitReason::HandlerFailure);
  ASSERT_TRUE(loop.tickFailure());
  EXPECT_THROW(std::rethrow_exception(loop.tickFailure()), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Where, Win32EventLoopTickFailure,
                         testing::Values(TickFailureCase{"MainWait", false},
                                         TickFailureCase{"NestedWait", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace rvz
