// When the supervisor starts the program again, ends it, or takes it on,
// and what it tells.
#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "supervisor/restart_backoff.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// The sixth delay would be 320 s after doubling 160, so it is cut to 300 s and stays there.
TEST(RestartBackoff, DoublesAfterShortRunsUpToFiveMinutes) {
  RestartBackoff backoff;
  std::vector<long long> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(backoff.delayAfterFailedRun(2s).count());
  EXPECT_EQ(delays, (std::vector<long long>{10, 20, 40, 80, 160, 300, 300, 300}));
}

TEST(RestartBackoff, ARunOfTenMinutesStartsOverAtTenSeconds) {
  RestartBackoff backoff;
  backoff.delayAfterFailedRun(1s);
  backoff.delayAfterFailedRun(1s);
  // A run of 599 s still counts as short, so the third delay is 10 doubled twice. One second more
  // resets the series, and the following short run doubles from 10 again.
  EXPECT_EQ(backoff.delayAfterFailedRun(599s), 40s);
  EXPECT_EQ(backoff.delayAfterFailedRun(600s), 10s);
  EXPECT_EQ(backoff.delayAfterFailedRun(1s), 20s);
}

// One run of the program as the fake host plays it, times from its start.
struct Script {
  std::optional<std::string> notStarted;
  std::optional<Instant> endsAfter;
  std::uint32_t status = 0;
  // Its windows do not answer from `hangsAfter` until `answersAgainAfter`.
  std::optional<Instant> hangsAfter;
  std::optional<Instant> answersAgainAfter;
  bool endsWhenAsked = true;
};

// How soon a program that ends when asked has ended.
constexpr Instant kEndsWhenAskedWithin = 100ms;

Script exitsWith(std::uint32_t status, Instant after) {
  Script script;
  script.status = status;
  script.endsAfter = after;
  return script;
}

// Plays the scripts back on a clock that moves only when the supervisor
// waits, and records what the supervisor did and when.
class ScriptedHost : public SupervisorHost {
 public:
  Instant now() const override { return clock; }

  bool watchRunningProgram() override {
    if (!runningAtStart) return false;
    begin();
    return true;
  }

  std::optional<std::string> startProgram() override {
    ++starts;
    startTimes.push_back(clock);
    if (begin().notStarted) return current_.notStarted;
    return std::nullopt;
  }

  ProgramWait waitForProgram(Milliseconds timeout) override {
    const Instant end = endTime();
    if (end <= clock) return ProgramWait::Ended;
    if (stopAt && !stopTold_ && *stopAt < end && *stopAt <= clock + timeout) {
      clock = std::max(clock, *stopAt);
      stopTold_ = true;
      return ProgramWait::StopRequested;
    }
    if (end <= clock + timeout) {
      clock = end;
      return ProgramWait::Ended;
    }
    clock += timeout;
    return ProgramWait::TimedOut;
  }

  std::uint32_t exitStatus() const override { return status_; }

  bool programAnswers(Milliseconds bound) override {
    const Instant ran = clock - startedAt_;
    const bool hung = current_.hangsAfter && ran >= *current_.hangsAfter &&
                      (!current_.answersAgainAfter || ran < *current_.answersAgainAfter);
    if (!hung) return true;
    clock += bound;
    return false;
  }

  void askProgramToEnd() override {
    ++asks;
    if (!askedAt_) askedAt_ = clock;
  }

  void endProgramForSure() override {
    endedForSure.push_back(clock);
    endedAt_ = clock;
    status_ = 1;
  }

  bool waitUnlessStopped(Milliseconds delay) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    if (stopAt && *stopAt <= clock + delay) {
      clock = std::max(clock, *stopAt);
      return false;
    }
    clock += delay;
    return true;
  }

  std::deque<Script> scripts;
  bool runningAtStart = false;
  std::optional<Instant> stopAt;

  Instant clock{};
  int starts = 0;
  int asks = 0;
  std::vector<Instant> startTimes;
  std::vector<Instant> endedForSure;
  std::vector<long long> waits;

 private:
  const Script& begin() {
    if (scripts.empty()) {
      ADD_FAILURE() << "started once more than scripted";
      scripts.push_back(exitsWith(0, 1s));
    }
    current_ = scripts.front();
    scripts.pop_front();
    startedAt_ = clock;
    endedAt_.reset();
    askedAt_.reset();
    status_ = current_.status;
    return current_;
  }

  Instant endTime() {
    if (endedAt_) return *endedAt_;
    Instant end = current_.endsAfter ? startedAt_ + *current_.endsAfter : Instant::max();
    if (askedAt_ && current_.endsWhenAsked && *askedAt_ + kEndsWhenAskedWithin < end) {
      end = *askedAt_ + kEndsWhenAskedWithin;
      status_ = 0;
    }
    if (end <= clock) endedAt_ = end;
    return end;
  }

  Script current_;
  Instant startedAt_{};
  std::optional<Instant> endedAt_;
  std::optional<Instant> askedAt_;
  std::uint32_t status_ = 0;
  bool stopTold_ = false;
};

TEST(Supervisor, FailedRunsAreStartedAgainUntilOneEndsWithStatusZero) {
  ScriptedHost host;
  Script notStarted;
  notStarted.notStarted = "The system cannot find the file specified.";
  host.scripts = {exitsWith(1, 3s), exitsWith(0xC0000005u, 12s), notStarted, exitsWith(0, 5s)};
  fake::FakeJournal journal;

  EXPECT_EQ(superviseProgram(host, journal), 0);
  EXPECT_EQ(host.starts, 4);
  EXPECT_EQ(host.waits, (std::vector<long long>{10, 20, 40}));
  EXPECT_EQ(
      journal.lines,
      (std::vector<std::string>{
          "supervisor: the program ended with status 1 after 3 s; starting it again in 10 s (restart 1)",
          "supervisor: the program ended with status 0xC0000005 after 12 s; starting it again in 20 s "
          "(restart 2)",
          "supervisor: the program could not be started: The system cannot find the file specified.; "
          "starting it again in 40 s (restart 3)",
          "supervisor: stop: the program ended with status 0; not started again"}));
}

TEST(Supervisor, AnEndWithStatusZeroOrARequestToEndIsNotFollowedByAStart) {
  for (const std::optional<Instant> stopAt : {std::optional<Instant>(), std::optional<Instant>(7s)}) {
    ScriptedHost host;
    host.scripts = {exitsWith(stopAt ? 1 : 0, 30s)};
    host.stopAt = stopAt;
    fake::FakeJournal journal;
    EXPECT_EQ(superviseProgram(host, journal), 0);
    EXPECT_EQ(host.starts, 1);
    EXPECT_TRUE(host.waits.empty());
    EXPECT_EQ(journal.lines.size(), 1u);
  }
}

TEST(Supervisor, ARequestToEndDuringTheWaitEndsWithoutAStart) {
  ScriptedHost host;
  host.scripts = {exitsWith(2, 5s)};
  host.stopAt = 8s;
  fake::FakeJournal journal;
  EXPECT_EQ(superviseProgram(host, journal), 0);
  EXPECT_EQ(host.starts, 1);
  ASSERT_EQ(journal.lines.size(), 2u);
  EXPECT_EQ(journal.lines[1], "supervisor: stop: asked to end before the restart");
}

struct HangCase {
  const char* name;
  Milliseconds unansweredLimit;
  Instant hangsAfter;
  const char* line;
};

class SupervisorHang : public testing::TestWithParam<HangCase> {};

// The windows are asked every sixth of the bound, each given as long to
// answer: with a minute the last answer came at 20 s, the minute is up at
// 80 s.
TEST_P(SupervisorHang, AProgramWhoseWindowsStopAnsweringIsEndedAndStartedAgain) {
  ScriptedHost host;
  Script hangs;
  hangs.hangsAfter = GetParam().hangsAfter;
  host.scripts = {hangs, exitsWith(0, 5s)};
  SupervisorTimes times;
  times.unansweredLimit = GetParam().unansweredLimit;
  fake::FakeJournal journal;

  EXPECT_EQ(superviseProgram(host, journal, times), 0);
  ASSERT_EQ(host.endedForSure.size(), 1u);
  const Instant lastAnswer = GetParam().hangsAfter - GetParam().hangsAfter % times.checkInterval();
  EXPECT_GE(host.endedForSure[0] - lastAnswer, times.unansweredLimit);
  EXPECT_LE(host.endedForSure[0] - lastAnswer, times.unansweredLimit + 2 * times.checkInterval());
  ASSERT_EQ(host.startTimes.size(), 2u);
  EXPECT_EQ(host.startTimes[1], host.endedForSure[0] + 10s);
  ASSERT_EQ(journal.lines.size(), 2u);
  EXPECT_EQ(journal.lines[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SupervisorHang,
    testing::Values(HangCase{"AMinute", 60s, 25s,
                             "supervisor: the program has not answered for 60 s and was ended after 80 s; "
                             "starting it again in 10 s (restart 1)"},
                    HangCase{"TenSeconds", 10s, 4s,
                             "supervisor: the program has not answered for 13 s and was ended after 16 s; "
                             "starting it again in 10 s (restart 1)"}),
    [](const testing::TestParamInfo<HangCase>& p) { return p.param.name; });

TEST(Supervisor, WindowsThatAnswerAgainWithinTheMinuteAreLeftAlone) {
  ScriptedHost host;
  Script slow = exitsWith(0, 300s);
  slow.hangsAfter = 25s;
  slow.answersAgainAfter = 65s;
  host.scripts = {slow};
  fake::FakeJournal journal;
  EXPECT_EQ(superviseProgram(host, journal), 0);
  EXPECT_TRUE(host.endedForSure.empty());
  EXPECT_EQ(host.clock, 300s);
}

struct StopCase {
  bool endsWhenAsked;
  std::size_t endedForSure;
  const char* line;
};

class SupervisorStop : public testing::TestWithParam<StopCase> {};

// Asked to end, it asks the program again every half second, for a
// program that had no window yet, and for 20 s at most.
TEST_P(SupervisorStop, AProgramAskedToEndIsGivenAGraceAndThenEndedForSure) {
  ScriptedHost host;
  Script running = exitsWith(1, 3600s);
  running.endsWhenAsked = GetParam().endsWhenAsked;
  host.scripts = {running};
  host.stopAt = 30s;
  fake::FakeJournal journal;
  EXPECT_EQ(superviseProgram(host, journal), 0);
  EXPECT_EQ(host.starts, 1);
  EXPECT_EQ(host.endedForSure.size(), GetParam().endedForSure);
  if (!host.endedForSure.empty()) {
    EXPECT_EQ(host.endedForSure[0], 50s);
  }
  EXPECT_LE(host.asks, 41);
  EXPECT_LE(host.clock, 50s);
  EXPECT_EQ(journal.lines, std::vector<std::string>{GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SupervisorStop,
    testing::Values(StopCase{true, 0, "supervisor: stop: asked to end; the program has ended"},
                    StopCase{false, 1,
                             "supervisor: stop: asked to end; the program did not end within 20 s and was "
                             "ended"}),
    [](const testing::TestParamInfo<StopCase>& p) {
      return p.param.endsWhenAsked ? "EndsWhenAsked" : "Hangs";
    });

TEST(Supervisor, AProgramAlreadyRunningIsWatchedInsteadOfStarted) {
  ScriptedHost host;
  host.runningAtStart = true;
  host.scripts = {exitsWith(1, 40s), exitsWith(0, 5s)};
  fake::FakeJournal journal;
  EXPECT_EQ(superviseProgram(host, journal), 0);
  EXPECT_EQ(host.startTimes, std::vector<Instant>{50s});
  EXPECT_EQ(
      journal.lines,
      (std::vector<std::string>{
          "supervisor: the program already runs in this session; watching it",
          "supervisor: the program ended with status 1 after 40 s; starting it again in 10 s (restart 1)",
          "supervisor: stop: the program ended with status 0; not started again"}));
}

}  // namespace
}  // namespace rvz
