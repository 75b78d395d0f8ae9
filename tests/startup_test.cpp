#include "startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/failures.h"
#include "display_window_probe.h"
#include "fake_platform.h"
#include "startup/splash_window.h"

namespace rvz {
namespace {

using fake::FakePlatform;

bool logHas(const FakePlatform& p, const std::string& entry) {
  return std::find(p.log.begin(), p.log.end(), entry) != p.log.end();
}

// The first match counts. An entry that is missing gets the size of the log, which is past every
// real position, so a "comes before" check fails when its left entry never happened.
std::ptrdiff_t logIndex(const FakePlatform& p, const std::string& entry) {
  return std::find(p.log.begin(), p.log.end(), entry) - p.log.begin();
}

const std::string kShowSplash = std::string("show:") + kSplashTitle;
const std::string kCloseSplash = std::string("close:") + kSplashTitle;
const std::string kShowDisplay = std::string("show:") + kDisplayTitle;
const std::string kArgumentBox = std::string("message:") + kArgumentMessage;

struct CommandLineCase {
  std::string arguments;
  // At most one of this and the next flag is set in a row; they decide the expected exit status, 2
  // for the argument message and 1 for the error report.
  bool argumentMessage;
  bool errorReport;
  bool displayShown;
  std::optional<int> pointId;  // what setDisplay received
  // This is compared only in rows that give a point id, so the 0 in the other rows is a filler.
  int screenIndex;
  // Without a value the server base is not checked.
  std::optional<std::string> serverBase;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, StartsOrStopsAsTheTableSays) {
  const auto& c = GetParam();
  FakePlatform p;
  p.process.arguments = c.arguments;
  p.loop.endAt = std::chrono::seconds(2);
  Startup startup(p.platform);
  const int status = startup.run();

  // Every start shows the splash for its whole pause before the line is read.
  ASSERT_FALSE(p.log.empty());
  EXPECT_EQ(p.log.front(), kShowSplash);
  EXPECT_EQ(p.loop.now(), std::chrono::seconds(2));

  EXPECT_EQ(logHas(p, kArgumentBox), c.argumentMessage);
  EXPECT_EQ(logHas(p, kShowDisplay), c.displayShown);
  const bool reported = p.windows.messages.size() == 1 && !c.argumentMessage;
  EXPECT_EQ(reported, c.errorReport);
  EXPECT_EQ(status, c.argumentMessage ? 2 : c.errorReport ? 1 : 0);
  if (c.argumentMessage || c.errorReport) {
    // Nothing has been sent to the server on any of these exits.
    EXPECT_TRUE(p.http.urls.empty());
  }
  if (c.argumentMessage) {
    EXPECT_LT(logIndex(p, kArgumentBox), logIndex(p, kCloseSplash));
  }
  // Start-up is told over once: before a box waits for someone to read it,
  // and only after the first refresh (when it asks) if the display runs.
  EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "started"), 1);
  const auto box = std::find_if(p.log.begin(), p.log.end(),
                                [](const std::string& entry) { return entry.starts_with("message:"); });
  EXPECT_LT(logIndex(p, "started"), box - p.log.begin());
  if (c.displayShown && !c.errorReport) {
    const auto request = std::find_if(p.log.begin(), p.log.end(),
                                      [](const std::string& entry) { return entry.starts_with("get:"); });
    if (request != p.log.end()) {
      EXPECT_GT(logIndex(p, "started"), request - p.log.begin());
    }
  }
  if (c.pointId) {
    ASSERT_NE(startup.displayWindow(), nullptr);
    EXPECT_EQ(DisplayWindowProbe::state(*startup.displayWindow()).pointId, *c.pointId);
    EXPECT_EQ(startup.settings().screenIndex, c.screenIndex);
  }
  if (c.serverBase) {
    EXPECT_EQ(startup.settings().serverBase, *c.serverBase);
  }
}

const std::string kDefault = defaultServerBase();

// Two or three tokens are accepted; "12" has too few and "12 0 x y" too many. A fraction is
// rounded with halves going to the even number, so 7.5 becomes 8 and 2.5 becomes 2. 40000 is
// refused because it lies above 32767, while negative numbers such as -3 and -1 pass.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(CommandLineCase{"", true, false, false, {}, 0, {}},
                    CommandLineCase{"12", true, false, false, {}, 0, {}},
                    CommandLineCase{"12 0 x y", true, false, false, {}, 0, {}},
                    CommandLineCase{"12 0", false, false, true, 12, 0, kDefault},
                    CommandLineCase{"12 1 http://10.0.0.5:8080/feed/", false, false, true, 12, 1,
                                    "http://10.0.0.5:8080/feed/"},
                    CommandLineCase{"12 1 ", false, false, true, 12, 1, ""},
                    // The second token is empty: reported before the display window exists.
                    CommandLineCase{"12  1", false, true, false, {}, 0, {}},
                    // The second token converts, so the window is up when the first fails.
                    CommandLineCase{"x 0", false, true, true, {}, 0, {}},
                    CommandLineCase{"12 40000", false, true, false, {}, 0, {}},
                    CommandLineCase{"7.5 0", false, false, true, 8, 0, kDefault},
                    CommandLineCase{"2.5 0", false, false, true, 2, 0, kDefault},
                    CommandLineCase{"-3 -1", false, false, true, -3, -1, kDefault}));

TEST(Main, DefaultServerBaseIsAnHttpHostWithoutPortOrPath) {
  const std::string base = defaultServerBase();
  ASSERT_EQ(base.rfind("http://", 0), 0u);
  const std::string host = base.substr(7);
  EXPECT_FALSE(host.empty());
  // With neither a colon nor a slash left, there can be no port, no path and no trailing slash.
  EXPECT_EQ(host.find_first_of(":/"), std::string::npos);
}

TEST(Main, FirstTokenFailureIsReportedAfterTheWindowIsShownAndBeforeAnyRequest) {
  FakePlatform p;
  p.process.arguments = "x 0";
  Startup startup(p.platform);
  EXPECT_EQ(startup.run(), 1);
  ASSERT_EQ(p.windows.messages.size(), 1u);
  // The report has to quote the offending token, so that the reader can see which argument was
  // wrong.
  EXPECT_NE(p.windows.messages[0].find("\"x\""), std::string::npos);
  EXPECT_LT(logIndex(p, kShowDisplay), logIndex(p, "message:" + p.windows.messages[0]));
  EXPECT_TRUE(p.http.urls.empty());
}

// Which box a way out shows, whether it closes by itself, and the exit
// status when it is dismissed or when a stop request closes it.
struct ReportCase {
  const char* name;
  const char* arguments;
  bool failingTick;  // a tick handler fails once the display runs
  // Without a value the box stays until somebody dismisses it.
  std::optional<Milliseconds> lifetime;
  int dismissedStatus;
};

// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// the type; without it a failing case would be printed as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Report : public testing::TestWithParam<ReportCase> {
 protected:
  int runWith(bool stopDuringTheBox) {
    p.process.arguments = GetParam().arguments;
    // The hook runs while the box is up and stands for a stop request arriving at that moment.
    if (stopDuringTheBox) p.windows.whileMessageShown = [this] { p.loop.requestQuit(); };
    // The timer is declared outside the condition to stay alive through the run. An empty one does
    // nothing in rows without a failing tick.
    Timer failing;
    if (GetParam().failingTick) failing = p.loop.startTimer(Milliseconds(5000), [] { throw Overflow(); });
    Startup startup(p.platform);
    return startup.run();
  }

  // The framework builds a new fixture for each test, so no boxes or hooks carry over between
  // rows.
  FakePlatform p;
};

TEST_P(Report, ClosesByItselfOnlyAfterStartUpAndAStopEndsItWithZero) {
  EXPECT_EQ(runWith(/*stopDuringTheBox=*/false), GetParam().dismissedStatus);
  // Comparing with a list of one also proves that exactly one box was shown.
  EXPECT_EQ(p.windows.messageLifetimes, std::vector<std::optional<Milliseconds>>{GetParam().lifetime});
}

// The stop wins over the failure: rows that give 1 or 2 when dismissed all give 0 here.
TEST_P(Report, ClosedByAStopEndsWithZero) { EXPECT_EQ(runWith(/*stopDuringTheBox=*/true), 0); }

INSTANTIATE_TEST_SUITE_P(
    Table, Report,
    testing::Values(ReportCase{"ArgumentMessage", "12", false, std::nullopt, 2},
                    ReportCase{"SecondTokenFails", "12 x", false, std::nullopt, 1},
                    ReportCase{"FirstTokenFails", "x 0", false, std::nullopt, 1},
                    ReportCase{"TickHandlerFails", "12 0", true, Milliseconds(60000), 1}),
    [](const testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

TEST(Main, SplashIsShownRepaintedFocusedAndBusyThenClosedAfterTheFirstRefresh) {
  FakePlatform p;
  p.process.arguments = "12 0 http://127.0.0.1:9";
  Startup startup(p.platform);
  // Using start() instead of run() leaves the program running, so the windows can be examined
  // before anything shuts them down.
  ASSERT_EQ(startup.start(), Startup::Outcome::Running);

  const auto splash = p.windows.find(kSplashTitle);
  ASSERT_NE(splash, nullptr);
  EXPECT_FALSE(splash->frames.empty());
  EXPECT_EQ(splash->focusCount, 1);
  EXPECT_EQ(splash->pointer, Pointer::Busy);
  // The fake keeps the record of a closed window, which is why the splash can still be found and
  // asked here.
  EXPECT_FALSE(splash->open);
  // Closed only once the first refresh has asked the server.
  EXPECT_LT(logIndex(p, "get:http://127.0.0.1:9/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=12"),
            logIndex(p, kCloseSplash));
  EXPECT_TRUE(p.windows.find(kDisplayTitle)->open);
}

TEST(Main, SecondInstanceActivatesTheFirstAndShowsNothing) {
  FakePlatform p;
  p.process.otherInstance = true;
  p.process.arguments = "12 0";
  Startup startup(p.platform);
  EXPECT_EQ(startup.run(), 0);
  EXPECT_EQ(p.process.activations, 1);
  // It ends as a program that came up, not as one that failed to.
  EXPECT_TRUE(logHas(p, "started"));
  EXPECT_TRUE(p.windows.windows.empty());
  EXPECT_TRUE(p.windows.messages.empty());
  EXPECT_EQ(p.loop.now(), Instant{0});
}

// An instance lock that cannot be trusted ends the start with a stop line
// and status 1 for the restart to retry; no box waits for anybody.
TEST(Main, InstanceGuardThatCannotTellEndsWithoutABox) {
  struct Case {
    const char* name;
    bool guardFails;
    bool activationFails;
    const char* line;
  };
  const Case cases[] = {
      {"LockRefused", true, false, "stop: failure: The instance lock is a link"},
      {"ActivationFails", false, true, "stop: failure: The running instance cannot be activated"},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.process.otherInstance = true;
    p.process.guardFails = c.guardFails;
    p.process.activationFails = c.activationFails;
    p.process.arguments = "12 0";
    Startup startup(p.platform);
    EXPECT_EQ(startup.run(), 1) << c.name;
    EXPECT_TRUE(p.windows.messages.empty()) << c.name;
    EXPECT_TRUE(p.windows.windows.empty()) << c.name;
    EXPECT_EQ(p.journal.lines, std::vector<std::string>{c.line}) << c.name;
    EXPECT_FALSE(logHas(p, "started")) << c.name;
    EXPECT_EQ(p.loop.now(), Instant{0}) << c.name << ": nothing waited";
  }
}

TEST(Main, RunsUntilClosedFromOutside) {
  FakePlatform p;
  p.process.arguments = "12 0";
  Startup startup(p.platform);
  ASSERT_EQ(startup.start(), Startup::Outcome::Running);
  // The request falls between start() and run(), so run() has to notice a quit that was already
  // pending.
  p.loop.requestQuit();
  EXPECT_EQ(startup.run(), 0);
}

TEST(Pause, ZeroOrLessReturnsWithoutDeliveringEvents) {
  for (const float seconds : {0.0f, -1.0f}) {
    FakePlatform p;
    Startup startup(p.platform);
    startup.pause(seconds);
    // The count stays at zero, so such a pause does not even hand out events that are ready.
    EXPECT_EQ(p.loop.deliveries, 0);
  }
}

TEST(Pause, WaitsAtLeastItsTimeDeliveringTicksMeanwhile) {
  FakePlatform p;
  Startup startup(p.platform);
  int ticks = 0;
  const Timer timer = p.loop.startTimer(Milliseconds(300), [&] { ++ticks; });
  // A day has 86,400,000 ms, so the pause begins 1,000 ms before that and ends 1,000 ms after it.
  // A clock that wrapped at midnight would break the wait.
  p.loop.elapse(Milliseconds(86'399'000));  // a second before "midnight": the clock is steady
  startup.pause(2.0f);
  EXPECT_GE(p.loop.now(), Milliseconds(86'401'000));
  // The upper bound leaves 1 ms for rounding the wait, so a pause that overshoots by more fails.
  EXPECT_LE(p.loop.now(), Milliseconds(86'401'001));
  EXPECT_GT(ticks, 0);
}

TEST(Pause, SwallowsFailuresOfTheWait) {
  FakePlatform p;
  Startup startup(p.platform);
  const Timer timer = p.loop.startTimer(Milliseconds(10), [] { throw std::runtime_error("boom"); });
  EXPECT_NO_THROW(startup.pause(1.0f));
  // The failure at 10 ms ends the pause early: it is swallowed, but the rest of the second is not
  // waited out.
  EXPECT_LT(p.loop.now(), Milliseconds(1000));
}

}  // namespace
}  // namespace rvz
