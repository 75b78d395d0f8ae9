#include "platform/windows/win32_event_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "event_loop_cases.h"
#include "wait_for.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::EventLoopCase;

// Given to each loop and to the window search alike; if the two differed, loopWindow() would find
// nothing.
constexpr wchar_t kTitle[] = L"Win32EventLoop test";

// The CPU time this process has used so far.
std::chrono::duration<double> cpuTime() {
  // GetProcessTimes wants all four addresses, though only the kernel and user times are used here.
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // A FILETIME holds one 64-bit count in two halves. Kernel 3,000,000 and user 2,000,000 ticks add
  // up to 5,000,000, which is 0.5 s.
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // 100-nanosecond units.
  return std::chrono::duration<double>(static_cast<double>(ticks(kernel) + ticks(user)) / 1e7);
}

INSTANTIATE_TEST_SUITE_P(Win32, EventLoopCase,
                         testing::Values(test::EventLoopMaker{
                             "Win32", [] { return std::make_unique<Win32EventLoop>(kTitle); }, cpuTime}),
                         [](const auto& test) { return test.param.name; });

// A message-only window is found only by searching under HWND_MESSAGE. The result is null when no
// loop is alive, and ambiguous with two, so the tests keep one loop at a time.
HWND loopWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, kLoopWindowClass, kTitle); }

TEST(Win32EventLoop, WakeFromAnotherThreadEndsTheWaitOnceItsConditionHolds) {
  Win32EventLoop loop(kTitle);
  std::atomic<bool> answered = false;
  const Instant start = loop.now();
  std::thread worker([&] {
    std::this_thread::sleep_for(100ms);
    // Set before the wake: the other way round, the loop could wake, still see false and go back
    // to sleep.
    answered = true;
    loop.wake();
  });
  const auto cpuBefore = cpuTime();
  loop.waitUntil([&] { return answered.load(); }, start + 10s);
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_GE(loop.now() - start, 100ms);
  EXPECT_LT(loop.now() - start, 2s);
  // A wait that sleeps uses hardly any CPU time, while one that kept testing its condition would
  // use it throughout.
  EXPECT_LT(cpuTime() - cpuBefore, 100ms);
}

TEST(Win32EventLoop, WindowMessagesAreDeliveredDuringAWait) {
  Win32EventLoop loop(kTitle);
  int activations = 0;
  loop.onActivate([&] { ++activations; });
  const HWND window = loopWindow();
  // With a null window, PostMessageW would post to the calling thread's own queue, and the loop
  // would never see the message.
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
  // The condition never holds, so only the quit or the deadline can end the wait, and the checks
  // below tell which it was.
  loop.waitUntil([] { return false; }, loop.now() + 5s);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  EXPECT_EQ(observed, 1);
}

TEST(Win32EventLoop, CloseOrQuitWaitingInTheQueueCountsBeforeItIsRead) {
  // A slide reads no messages between its frames but asks between them.
  {
    Win32EventLoop loop(kTitle);
    // Shows that a new loop starts without a request, so the true below comes from the posted
    // close.
    EXPECT_FALSE(loop.quitRequested());
    // The loop's own window closed: whoever sent it wants the program to end.
    PostMessageW(loopWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(loop.quitRequested());
    loop.waitUntil([] { return false; }, loop.now() + 5s);
    EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  }
  {
    Win32EventLoop loop(kTitle);
    // Addresses the thread's queue rather than a window, so this covers a quit that no window
    // procedure receives.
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
    // A message sent from another thread is handled only when this thread looks at its messages,
    // so asking has to let it in.
    EXPECT_TRUE(test::waitFor([&] { return loop.quitRequested(); }, 5s));
    // Joined only after the close was handled; joining earlier would deadlock, as the sender is
    // blocked until this thread handles it.
    sender.join();
    EXPECT_EQ(loop.quitReason(), QuitReason::TerminationRequest);
  }
  {
    Win32EventLoop loop(kTitle);
    PostMessageW(loopWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // A system command alone is not a request to quit; only SC_CLOSE counts.
    EXPECT_FALSE(loop.quitRequested());
    loop.deliverPending();
    PostMessageW(loopWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(loop.quitRequested());
  }
}

TEST(Win32EventLoop, FirstReasonToQuitCounts) {
  Win32EventLoop loop(kTitle);
  EXPECT_EQ(loop.quitReason(), QuitReason::NotRequested);
  // The order matters: the quit comes first, so its reason has to survive the later termination
  // request.
  loop.requestQuit();
  loop.requestTermination();
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(loop.quitReason(), QuitReason::ClosedFromOutside);
}

}  // namespace
}  // namespace rvz
