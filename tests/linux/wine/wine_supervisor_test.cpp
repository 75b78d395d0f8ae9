// The supervisor under Wine: the program started again after a forced end
// and after its window stopped answering, and not after it was closed or
// the session ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "display/display_window.h"
#include "feed_server.h"
#include "scoped_env.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "wine_program.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// The supervisor and the program copied into a test's folder, the
// supervisor started on a virtual screen with a feed server, and the
// program's display window up.
class WineSupervisor : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* variable : {test::kWindowsProgramVariable, test::kWindowsTestProgramsVariable}) {
      if (const std::string reason = test::wineUnavailableReason(variable); !reason.empty()) {
        GTEST_SKIP() << reason;
      }
    }
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<test::XvfbServer>(1920, 1080);
    probe = std::make_unique<test::X11Probe>(xvfb->display());
    wine = std::make_unique<test::WinePrefix>(folder.path() / "prefix", xvfb->display());
    programPath = test::windowsPathOf(test::copyWindowsProgram(folder.path()));
    const std::vector<std::string> arguments{"12", "0", server.base()};
    if (programFirst) {
      // By its Windows path, as the supervisor starts it and as the tests
      // find it.
      program = wine->start(programPath, arguments);
      ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s)) << program->stderrText();
    }
    supervisor = wine->start(folder.path() / "ruvuzavizer-supervisor.exe", arguments);
    ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s)) << supervisor->stderrText();
  }

  // Whether the program is started by hand before the supervisor.
  bool programFirst = false;

  test::TempFolder folder;
  test::FeedServer server;
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::X11Probe> probe;
  std::unique_ptr<test::WinePrefix> wine;
  std::string programPath;
  std::unique_ptr<test::Subprocess> program;
  std::unique_ptr<test::Subprocess> supervisor;
};

TEST_F(WineSupervisor, StartsTheProgramAgainAfterAForcedEndAndNotAfterAClose) {
  const auto first = wine->processesRunning(programPath);
  ASSERT_EQ(first.size(), 1u);

  // As Windows' taskkill /f: at once, with status 1.
  const auto forceEnd = test::namedBuild(test::kWindowsTestProgramsVariable) / "force_end.exe";
  ASSERT_EQ(wine->run({forceEnd.string(), "ruvuzavizer.exe"}).exitCode, 0);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::waitFor(
      [&] {
        const auto now = wine->processesRunning(programPath);
        return now.size() == 1 && now != first;
      },
      40s))
      << supervisor->stderrText();
  const auto after = std::chrono::steady_clock::now() - ended;
  std::cout << "started again " << std::chrono::duration_cast<std::chrono::milliseconds>(after).count()
            << " ms after the forced end\n";
  EXPECT_GE(after, 9s);
  EXPECT_LE(after, 20s);
  EXPECT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  EXPECT_TRUE(test::waitFor(
      [&] {
        return supervisor->stderrText().find("supervisor: the program ended with status 1 after ") !=
               std::string::npos;
      },
      5s))
      << supervisor->stderrText();
  EXPECT_NE(supervisor->stderrText().find("; starting it again in 10 s (restart 1)"), std::string::npos);

  // Closed from outside, it ends with status 0, and so does the supervisor.
  ASSERT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(supervisor->waitExit(30s), 0) << supervisor->stderrText();
  EXPECT_NE(
      supervisor->stderrText().find("supervisor: stop: the program ended with status 0; not started again"),
      std::string::npos)
      << supervisor->stderrText();
  EXPECT_TRUE(wine->processesRunning(programPath).empty());
}

TEST_F(WineSupervisor, DoesNotStartTheProgramAgainAfterTheSessionEnds) {
  // As a log-off: every window is told that the session ends.
  ASSERT_EQ(wine->run({"wineboot", "--end-session"}).exitCode, 0);
  EXPECT_EQ(supervisor->waitExit(30s), 0) << supervisor->stderrText();
  EXPECT_TRUE(wine->processesRunning(programPath).empty());
}

// The program started by hand, then the supervisor, as after the old
// supervisor was ended.
class WineSupervisorStartedLate : public WineSupervisor {
 protected:
  WineSupervisorStartedLate() { programFirst = true; }
};

TEST_F(WineSupervisorStartedLate, WatchesTheRunningProgramAndStartsItAgainAfterAForcedEnd) {
  ASSERT_TRUE(test::waitFor(
      [&] {
        return supervisor->stderrText().find(
                   "supervisor: the program already runs in this session; watching it") != std::string::npos;
      },
      30s))
      << supervisor->stderrText();
  const auto first = wine->processesRunning(programPath);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(supervisor->running());

  const auto forceEnd = test::namedBuild(test::kWindowsTestProgramsVariable) / "force_end.exe";
  ASSERT_EQ(wine->run({forceEnd.string(), "ruvuzavizer.exe"}).exitCode, 0);
  ASSERT_TRUE(test::waitFor(
      [&] {
        const auto now = wine->processesRunning(programPath);
        return now.size() == 1 && now != first;
      },
      40s))
      << supervisor->stderrText();
  EXPECT_NE(supervisor->stderrText().find("; starting it again in 10 s (restart 1)"), std::string::npos)
      << supervisor->stderrText();

  ASSERT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(supervisor->waitExit(30s), 0) << supervisor->stderrText();
  EXPECT_TRUE(wine->processesRunning(programPath).empty());
}

// An installer's end of what runs from a folder, when a copy there does not
// end when asked (one without windows to close): after the grace it is
// ended for sure, and the installer may go on.
TEST(WineSupervisorEndRunning, EndsForSureACopyThatDoesNotEndWhenAsked) {
  for (const char* variable : {test::kWindowsProgramVariable, test::kWindowsTestProgramsVariable}) {
    if (const std::string reason = test::wineUnavailableReason(variable); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempFolder folder;
  const test::XvfbServer xvfb(1920, 1080);
  const test::WinePrefix wine(folder.path() / "prefix", xvfb.display());
  const auto program = test::copyWindowsProgram(folder.path());
  std::filesystem::copy_file(test::namedBuild(test::kWindowsTestProgramsVariable) / "hold_file.exe", program,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string held = folder.write("held.txt", "held").string();
  const std::string programPath = test::windowsPathOf(program);
  const auto holder = wine.start(programPath, {test::windowsPathOf(held)});
  ASSERT_TRUE(test::waitFor([&] { return holder->stdoutText().find("holding") != std::string::npos; }, 60s))
      << holder->stderrText();

  const auto ending = wine.start(folder.path() / "ruvuzavizer-supervisor.exe",
                                 {"--end-running", test::windowsPathOf(folder.path())});
  EXPECT_EQ(ending->waitExit(60s), 0) << ending->stderrText();
  EXPECT_NE(ending->stderrText().find("did not end when asked and was ended"), std::string::npos)
      << ending->stderrText();
  EXPECT_TRUE(wine.processesRunning(programPath).empty());
}

// The same with the bound on windows that do not answer cut from a minute
// to 10 s by the supervisor's variable for tests, so that a hang is seen in
// seconds.
class WineSupervisorWatchdog : public WineSupervisor {
 protected:
  test::ScopedEnv shortBound{"RUVUZAVIZER_SUPERVISOR_UNANSWERED_SECONDS", "10"};
};

// Lets a stopped process go on when the test ends, should it still be there.
struct Continued {
  int processId;
  ~Continued() { ::kill(processId, SIGCONT); }
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(WineSupervisorWatchdog, EndsAndStartsAgainAProgramThatStopsAnsweringAndACloseStillEndsBoth) {
  const auto first = wine->processesRunning(programPath);
  ASSERT_EQ(first.size(), 1u);
  const std::size_t asked = server.requests().size();

  // As a program stuck in a call that never returns: its Wine process is
  // stopped, and its windows answer no more.
  ASSERT_EQ(::kill(first[0], SIGSTOP), 0);
  const Continued continued{first[0]};
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::waitFor(
      [&] {
        const auto now = wine->processesRunning(programPath);
        return std::any_of(now.begin(), now.end(), [&](int id) { return id != first[0]; }) &&
               server.requests().size() > asked;
      },
      120s))
      << supervisor->stderrText();
  std::cout << "a new program asked the feed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     stopped)
                   .count()
            << " ms after the old one stopped\n";
  const std::string journal = supervisor->stderrText();
  EXPECT_EQ(occurrences(journal, "supervisor: the program has not answered for "), 1u) << journal;
  EXPECT_NE(journal.find("; starting it again in 10 s (restart 1)"), std::string::npos) << journal;

  // The stopped program was ended for sure: it is gone, not left to go on
  // once it is let go.
  EXPECT_TRUE(test::waitFor(
      [&] {
        const auto now = wine->processesRunning(programPath);
        return now.size() == 1 && now[0] != first[0];
      },
      30s));

  // Closed from outside, the new one ends with status 0, and so does the
  // supervisor.
  ASSERT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(supervisor->waitExit(30s), 0) << supervisor->stderrText();
  EXPECT_TRUE(wine->processesRunning(programPath).empty());
}

}  // namespace
}  // namespace rvz
