#pragma once

// The cases every EventLoop answers alike. A platform's test file includes
// this once and instantiates EventLoopCase with its loop:
//   INSTANTIATE_TEST_SUITE_P(Posix, EventLoopCase, testing::Values(EventLoopMaker{...}), ...);

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace rvz::test {

// How a platform's test makes its loop, under a name for the test's title.
struct EventLoopMaker {
  std::string name;
  std::function<std::unique_ptr<EventLoop>()> make;
  // The CPU time this process has used so far, as the platform counts it.
  std::function<std::chrono::duration<double>()> cpuTime;
};

class EventLoopCase : public testing::TestWithParam<EventLoopMaker> {
 protected:
  void SetUp() override { remake(); }

  // A fresh loop in place of the one there was.
  void remake() {
    loop_.reset();
    loop_ = GetParam().make();
  }

  EventLoop& loop() { return *loop_; }
  std::chrono::duration<double> cpuTime() const { return GetParam().cpuTime(); }

 private:
  std::unique_ptr<EventLoop> loop_;
};

using namespace std::chrono_literals;

TEST_P(EventLoopCase, ClockIsSteadyAndMovesOn) {
  const Instant first = loop().now();
  const Instant second = loop().now();
  EXPECT_LE(first, second);
  loop().waitUntil([] { return false; }, loop().now() + 20ms);
  EXPECT_GE(loop().now() - first, 20ms);
}

TEST_P(EventLoopCase, FirstTickFallsDueOneIntervalAfterStartOnTheRealClock) {
  const Instant start = loop().now();
  std::optional<Instant> tickedAt;
  const Timer timer = loop().startTimer(50ms, [&] { tickedAt = loop().now(); });
  loop().waitUntil([&] { return tickedAt.has_value(); }, start + 5s);
  ASSERT_TRUE(tickedAt.has_value());
  EXPECT_GE(*tickedAt - start, 50ms);
  EXPECT_LT(*tickedAt - start, 1s);
}

TEST_P(EventLoopCase, TicksMissedWhileBusyComeOnceAndThePhaseIsKept) {
  const Instant start = loop().now();
  std::vector<Instant> ticks;
  bool busy = true;
  const Timer timer = loop().startTimer(100ms, [&] {
    ticks.push_back(loop().now());
    if (busy) {
      busy = false;
      // Holds the thread up from 100 to 450 ms, as a long refresh would.
      std::this_thread::sleep_for(350ms);
    }
  });
  loop().waitUntil([&] { return ticks.size() >= 3; }, start + 5s);
  ASSERT_EQ(ticks.size(), 3u);
  // The ticks due at 200, 300 and 400 ms come once, as soon as the thread
  // is free; the next keeps the timer's phase (500 ms, not 550 ms).
  EXPECT_GE(ticks[1] - start, 450ms);
  EXPECT_LT(ticks[1] - start, 500ms);
  EXPECT_GE(ticks[2] - start, 500ms);
  EXPECT_LT(ticks[2] - start, 550ms);
}

TEST_P(EventLoopCase, StoppedTimerNeverTicks) {
  int ticks = 0;
  {
    const Timer timer = loop().startTimer(10ms, [&] { ++ticks; });
  }
  loop().waitUntil([] { return false; }, loop().now() + 60ms);
  EXPECT_EQ(ticks, 0);
}

TEST_P(EventLoopCase, WaitReturnsAtTheDeadlineWithoutSpinning) {
  const Instant deadline = loop().now() + 300ms;
  const auto cpuBefore = cpuTime();
  loop().waitUntil([] { return false; }, deadline);
  EXPECT_GE(loop().now(), deadline);
  EXPECT_LT(loop().now() - deadline, 150ms);
  EXPECT_LT(cpuTime() - cpuBefore, 100ms);
}

TEST_P(EventLoopCase, WaitBetweenTicksSleepsInsteadOfPolling) {
  int ticks = 0;
  const Timer timer = loop().startTimer(100ms, [&] { ++ticks; });
  const auto cpuBefore = cpuTime();
  loop().waitUntil([&] { return ticks >= 3; }, loop().now() + 5s);
  EXPECT_EQ(ticks, 3);
  EXPECT_LT(cpuTime() - cpuBefore, 100ms);
}

TEST_P(EventLoopCase, WaitReturnsAtOnceOnceQuitIsRequested) {
  loop().requestQuit();
  const Instant start = loop().now();
  loop().waitUntil([] { return false; }, std::nullopt);
  EXPECT_LT(loop().now() - start, 100ms);
  EXPECT_TRUE(loop().quitRequested());
  EXPECT_TRUE(loop().stopRequested());
  EXPECT_EQ(loop().quitReason(), QuitReason::ClosedFromOutside);
}

// A wait nested in a handler (as the fetch's wait is nested in the refresh)
// delivers the ticks of other timers, and the outer wait goes on after it.
TEST_P(EventLoopCase, WaitsNest) {
  int innerTicks = 0;
  bool outerDone = false;
  const Timer counting = loop().startTimer(20ms, [&] { ++innerTicks; });
  Timer once;
  once = loop().startTimer(10ms, [&] {
    once = Timer();
    loop().waitUntil([&] { return innerTicks >= 3; }, loop().now() + 5s);
    outerDone = true;
  });
  loop().waitUntil([&] { return outerDone; }, loop().now() + 10s);
  EXPECT_TRUE(outerDone);
  EXPECT_GE(innerTicks, 3);
}

TEST_P(EventLoopCase, FailedTickEndsTheProgramWithItsFailureWhereverTheTickRan) {
  // In the main wait, or in a wait nested in a handler.
  for (const bool nested : {false, true}) {
    remake();
    EventLoop* const loop = &this->loop();
    bool nestedWaitRan = false;
    const Timer failing = loop->startTimer(30ms, [] { throw std::runtime_error("handler failed"); });
    Timer outer;
    if (nested) {
      outer = loop->startTimer(10ms, [&] {
        nestedWaitRan = true;
        loop->waitUntil([] { return false; }, loop->now() + 2s);
      });
    }
    loop->waitUntil([] { return false; }, loop->now() + 5s);
    EXPECT_EQ(nestedWaitRan, nested);
    EXPECT_TRUE(loop->quitRequested()) << nested;
    EXPECT_FALSE(loop->stopRequested()) << "a failed handler is no stop from outside";
    EXPECT_EQ(loop->quitReason(), QuitReason::HandlerFailure) << nested;
    ASSERT_TRUE(loop->tickFailure()) << nested;
    EXPECT_THROW(std::rethrow_exception(loop->tickFailure()), std::runtime_error);
  }
}

}  // namespace rvz::test
