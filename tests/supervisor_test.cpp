// When the supervisor starts the program again, and what it tells.
#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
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

// Plays back the runs it is given and records the waits asked for.
class ScriptedHost : public SupervisorHost {
 public:
  // A test must supply at least as many runs as it expects starts, because taking the front of an
  // empty queue is undefined.
  ProgramRun runProgram() override {
    ++starts;
    ProgramRun run = runs.front();
    runs.pop_front();
    return run;
  }
  // Waits are kept in whole seconds and take no real time. Returning false tells the supervisor
  // that a stop was requested.
  bool waitUnlessStopped(Milliseconds delay) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    return !stopDuringWait;
  }

  std::deque<ProgramRun> runs;
  int starts = 0;
  std::vector<long long> waits;
  bool stopDuringWait = false;
};

ProgramRun exited(std::uint32_t status, Instant ranFor = 5s) {
  ProgramRun run;
  run.exitStatus = status;
  run.ranFor = ranFor;
  return run;
}

TEST(Supervisor, FailedRunsAreStartedAgainUntilOneEndsWithStatusZero) {
  ScriptedHost host;
  ProgramRun notStarted;
  notStarted.end = ProgramRun::End::NotStarted;
  notStarted.reason = "The system cannot find the file specified.";
  // A program that could not be started counts as a failed run, so it takes the third step of the
  // delays, 40 s. The large status is expected in hexadecimal and the small one in decimal.
  host.runs = {exited(1, 3s), exited(0xC0000005u, 12s), notStarted, exited(0)};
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
  ProgramRun stopped = exited(1);
  // The failing status 1 is left in place on purpose: the way the run ended must outweigh it.
  stopped.end = ProgramRun::End::Stopped;
  for (const ProgramRun& run : {exited(0), stopped}) {
    ScriptedHost host;
    host.runs = {run};
    fake::FakeJournal journal;
    EXPECT_EQ(superviseProgram(host, journal), 0);
    EXPECT_EQ(host.starts, 1);
    EXPECT_TRUE(host.waits.empty());
    EXPECT_EQ(journal.lines.size(), 1u);
  }
}

TEST(Supervisor, ARequestToEndDuringTheWaitEndsWithoutAStart) {
  ScriptedHost host;
  // Status 2 alone would lead to a restart, so only the interrupted wait can keep the start count
  // at one.
  host.runs = {exited(2)};
  host.stopDuringWait = true;
  fake::FakeJournal journal;
  EXPECT_EQ(superviseProgram(host, journal), 0);
  EXPECT_EQ(host.starts, 1);
  // The first line still announces the restart; the second tells that it was called off.
  ASSERT_EQ(journal.lines.size(), 2u);
  EXPECT_EQ(journal.lines[1], "supervisor: stop: asked to end before the restart");
}

}  // namespace
}  // namespace rvz
