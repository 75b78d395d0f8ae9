#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/failures.h"
#include "common/program_version.h"
#include "fake_platform.h"
#include "startup/startup.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

const std::string kVersion(programVersion());
const std::string kStart =
    "start: version " + kVersion + ", point 7, screen 0, server base \"http://feed.test\"";
const std::string kRefreshFailed = "refresh failed: Cannot connect to the server";

// A whole run on the fake platform: the command line, then at `at` what the
// case does to end it; every request fails.
struct RunCase {
  // This becomes part of the test's name, so it must be unique within the table and made of
  // letters, digits and underscores only.
  const char* name;
  std::string arguments;
  std::chrono::seconds at;
  // Null means nothing is scheduled, which suits only runs that end by themselves, such as those
  // stopped by a bad command line.
  std::function<void(fake::FakePlatform&)> act;
  std::vector<std::string> lines;
  bool otherInstance = false;
};

// Runs the program on `p` with `arguments` to its end, `act` doing at `at`
// what ends it.
void runToTheEnd(fake::FakePlatform& p, const std::string& arguments, std::chrono::seconds at,
                 const std::function<void(fake::FakePlatform&)>& act, bool otherInstance) {
  // The fake process must be filled in before the program runs, since the run reads its arguments
  // and instance state from it.
  p.process.arguments = arguments;
  p.process.otherInstance = otherInstance;
  // The timer is held outside the condition so that it lives through the run; a timer destroyed
  // earlier would never tick and the run would not be ended by it.
  std::optional<Timer> ending;
  // Capturing by reference is enough, because the platform and the action both outlive the run
  // below.
  if (act) ending = p.loop.startTimer(at, [&p, &act] { act(p); });
  Startup startup(p.platform);
  startup.run();
}

class StartupJournal : public testing::TestWithParam<RunCase> {};

TEST_P(StartupJournal, TellsTheStartEachRefreshAndTheStopWithItsCause) {
  const RunCase& c = GetParam();
  fake::FakePlatform p;
  runToTheEnd(p, c.arguments, c.at, c.act, c.otherInstance);
  // The complete list is compared, so an extra, missing or reordered line fails the case as well
  // as a wrong wording.
  EXPECT_EQ(p.journal.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartupJournal,
    testing::Values(
        RunCase{"ClosedFromOutside",
                "7 0 http://feed.test",
                10s,
                [](fake::FakePlatform& p) { p.loop.requestQuit(); },
                {kStart, kRefreshFailed, "stop: the window was closed from outside"}},
        // The start-up refresh and the one 30 s later fail alike: counted.
        RunCase{"RepeatedFailureIsCounted",
                "7 0 http://feed.test",
                40s,
                [](fake::FakePlatform& p) { p.loop.requestQuit(); },
                {kStart, kRefreshFailed, kRefreshFailed + " (repeated once more)",
                 "stop: the window was closed from outside"}},
        RunCase{"TerminationRequest",
                "7 0 http://feed.test",
                10s,
                [](fake::FakePlatform& p) { p.loop.requestTermination(); },
                {kStart, kRefreshFailed, "stop: asked to end (a termination signal or the session ending)"}},
        RunCase{"TerminationDuringTheSplash",
                "7 0 http://feed.test",
                1s,
                [](fake::FakePlatform& p) { p.loop.requestTermination(); },
                {"stop: asked to end (a termination signal or the session ending)"}},
        RunCase{"HandlerFailure",
                "7 0 http://feed.test",
                10s,
                [](fake::FakePlatform&) { throw Overflow(); },
                {kStart, kRefreshFailed, "stop: failure: Overflow (the report closes by itself after 60 s)"}},
        RunCase{"NoArguments", "", 0s, nullptr, {"stop: the expected arguments have not been received"}},
        RunCase{
            "FourArguments", "7 0 a b", 0s, nullptr, {"stop: the expected arguments have not been received"}},
        RunCase{"BadPointId",
                "x 0 http://feed.test",
                0s,
                nullptr,
                {"start: version " + kVersion + ", point x, screen 0, server base \"http://feed.test\"",
                 "stop: failure: Type mismatch: \"x\" is not a whole number from -32768 to 32767"}},
        RunCase{"HostileArgumentsAreEscaped",
                "\x1b[2J 0 http://feed.test/\x7f",
                10s,
                [](fake::FakePlatform& p) { p.loop.requestQuit(); },
                {"start: version " + kVersion +
                     ", point \\x1b[2J, screen 0, server base \"http://feed.test/\\x7f\"",
                 "stop: failure: Type mismatch: \"\\x1b[2J\" is not a whole number from -32768 to 32767"}},
        RunCase{"AnotherInstance",
                "7 0",
                0s,
                nullptr,
                {"stop: another instance is running and was asked to come to the front"},
                true}),
    [](const testing::TestParamInfo<RunCase>& param) { return std::string(param.param.name); });

using Priority = Journal::Priority;

// The priorities of a whole run's lines: the faults stand out in the
// journal, the error report above all.
struct PriorityCase {
  const char* name;
  std::string arguments;
  // The action may be null here too, for runs that end before the display is up.
  std::function<void(fake::FakePlatform&)> act;  // at 40 s
  std::vector<Priority> priorities;
  bool otherInstance = false;
};

class StartupJournalPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(StartupJournalPriority, EachLineCarriesThePriorityOfItsKind) {
  const PriorityCase& c = GetParam();
  fake::FakePlatform p;
  // The repeated refresh comes 30 s after the first, so ending at 40 s leaves time for both
  // warnings but not for a third.
  runToTheEnd(p, c.arguments, 40s, c.act, c.otherInstance);
  // The lines are printed on failure because a bare list of priorities would not tell which line
  // is wrong.
  EXPECT_EQ(p.journal.priorities, c.priorities) << testing::PrintToString(p.journal.lines);
}

// A stop line has no fixed priority: it is Info when the program was closed or gave way to another
// instance, and Error when a failure or the argument message ended it.
INSTANTIATE_TEST_SUITE_P(
    Runs, StartupJournalPriority,
    testing::Values(
        // Start, a failed refresh, its count, the stop.
        PriorityCase{"ClosedFromOutside",
                     "7 0 http://feed.test",
                     [](fake::FakePlatform& p) { p.loop.requestQuit(); },
                     {Priority::Info, Priority::Warning, Priority::Warning, Priority::Info}},
        PriorityCase{"HandlerFailureIsAnError",
                     "7 0 http://feed.test",
                     [](fake::FakePlatform&) { throw Overflow(); },
                     {Priority::Info, Priority::Warning, Priority::Warning, Priority::Error}},
        PriorityCase{"ArgumentMessageIsAnError", "7", nullptr, {Priority::Error}},
        PriorityCase{"AnotherInstance", "7 0", nullptr, {Priority::Info}, true}),
    [](const testing::TestParamInfo<PriorityCase>& param) { return std::string(param.param.name); });

TEST(StartupJournal, DefaultServerBaseIsNamed) {
  fake::FakePlatform p;
  p.process.arguments = "3 1";
  p.loop.endAt = 5s;
  Startup startup(p.platform);
  startup.run();
  ASSERT_FALSE(p.journal.lines.empty());
  EXPECT_EQ(p.journal.lines.front(), "start: version " + kVersion + ", point 3, screen 1, server base \"" +
                                         defaultServerBase() + "\"");
}

}  // namespace
}  // namespace rvz
