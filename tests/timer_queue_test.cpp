/*
 * Feeds a TimerQueue made-up instants instead of a real clock. A test adds timers at a chosen
 * start, calls runDue with the time that is supposed to have come, then compares its handlers'
 * counters with what nextDue reports. Later tests call back into the queue from inside a handler,
 * as a nested wait for events would.
 */
#include "timing/timer_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvz {
namespace {

using std::chrono::milliseconds;

Instant at(int ms) { return milliseconds(ms); }

TEST(TimerQueue, FirstTickFallsDueOneIntervalAfterStart) {
  TimerQueue queue;
  int ticks = 0;
  queue.add(at(5), milliseconds(100), [&] { ++ticks; });
  ASSERT_EQ(queue.nextDue(), at(105));
  queue.runDue(at(104));
  EXPECT_EQ(ticks, 0);
  queue.runDue(at(105));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(queue.nextDue(), at(205));
}

TEST(TimerQueue, TicksMissedWhileBusyComeOnceAndThePhaseIsKept) {
  TimerQueue queue;
  int ticks = 0;
  queue.add(at(0), milliseconds(100), [&] { ++ticks; });
  // Busy from 0 to 350: the ticks due at 100, 200 and 300 collapse into one.
  queue.runDue(at(350));
  EXPECT_EQ(ticks, 1);
  // Counted from the start, not from the late run: 400, where 350 + 100 would give 450.
  EXPECT_EQ(queue.nextDue(), at(400));
  queue.runDue(at(399));
  EXPECT_EQ(ticks, 1);
  queue.runDue(at(400));
  EXPECT_EQ(ticks, 2);
}

TEST(TimerQueue, DueTimersRunEarliestFirst) {
  TimerQueue queue;
  std::vector<std::string> order;
  // Added as slow, fast, middle, so neither the order of adding nor its reverse passes for the
  // order of due times.
  queue.add(at(0), milliseconds(300), [&] { order.push_back("slow"); });
  queue.add(at(0), milliseconds(100), [&] { order.push_back("fast"); });
  queue.add(at(0), milliseconds(200), [&] { order.push_back("middle"); });
  queue.runDue(at(300));
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "middle", "slow"}));
}

TEST(TimerQueue, NestedRunFromAHandlerDoesNotRepeatATick) {
  TimerQueue queue;
  int outer = 0;
  int other = 0;
  // The timer's due time has to move on to 200 before its handler is called; otherwise the nested
  // run would find it due again and recurse without end. The other timer ticks once, whichever of
  // the two runs reaches it.
  queue.add(at(0), milliseconds(100), [&] {
    ++outer;
    // A handler that waits for events runs the queue again at the same time.
    queue.runDue(at(100));
  });
  queue.add(at(0), milliseconds(100), [&] { ++other; });
  queue.runDue(at(100));
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(queue.nextDue(), at(200));
}

TEST(TimerQueue, NestedRunLaterDeliversTheNextTickOnce) {
  TimerQueue queue;
  int ticks = 0;
  queue.add(at(0), milliseconds(100), [&] {
    // The first tick keeps the thread busy until 250 inside a nested wait.
    if (++ticks == 1) queue.runDue(at(250));
  });
  queue.runDue(at(100));
  EXPECT_EQ(ticks, 2);
  // The nested run at 250 takes the tick due at 200 and leaves 300; the outer run, still at 100,
  // then has nothing more to deliver.
  EXPECT_EQ(queue.nextDue(), at(300));
}

TEST(TimerQueue, AHandlerMayRemoveItsOwnTimerAndOthers) {
  TimerQueue queue;
  int first = 0;
  int second = 0;
  TimerQueue::Id secondId = 0;
  TimerQueue::Id firstId = queue.add(at(0), milliseconds(100), [&] {
    ++first;
    queue.remove(firstId);
    queue.remove(secondId);
  });
  secondId = queue.add(at(0), milliseconds(100), [&] { ++second; });
  // Both timers are due at 100. The second stays at 0 only if the one added first runs first and
  // its removals count within the run already under way.
  queue.runDue(at(100));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(queue.nextDue().has_value());
}

TEST(TimerQueue, EmptyQueueHasNothingDue) {
  TimerQueue queue;
  EXPECT_FALSE(queue.nextDue().has_value());
  const auto id = queue.add(at(0), milliseconds(10), [] {});
  queue.remove(id);
  EXPECT_FALSE(queue.nextDue().has_value());
}

}  // namespace
}  // namespace rvz
