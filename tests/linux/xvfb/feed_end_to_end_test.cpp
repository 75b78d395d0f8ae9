#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_version.h"
#include "display/display_window.h"
#include "feed_server.h"
#include "picture_files.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "quarter_window.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// The real program, copied beside an images folder of its own, on a virtual
// display, talking to the local feed server.
class FeedEndToEnd : public test::ProgramOnScreen {
 protected:
  void SetUp() override {
    if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight))
      GTEST_SKIP() << "Xvfb is not installed";
    program = test::copyProgram(folder.path());
    test::writeSolidPicture((folder.path() / "images/1-red.bmp").string(), test::kWindowWidth,
                            test::kWindowHeight, test::kRed);
    test::writeSolidPicture((folder.path() / "images/2-blue.bmp").string(), test::kWindowWidth,
                            test::kWindowHeight, test::kBlue);
  }

  void start(const std::string& serverBase) {
    run = test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"7", "0", serverBase});
  }

  // The colour in the display window, away from its edges.
  Pixel shown() { return test::windowCentre(*probe); }

  bool showsPicture() {
    const Pixel p = shown();
    return p == test::kRed || p == test::kBlue;
  }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    return test::waitFor([&] { return server.requests().size() >= count; }, timeout, 20ms);
  }

  // The program's own journal lines on stderr, without their prefix.
  std::vector<std::string> journalLines() {
    std::vector<std::string> lines;
    std::istringstream text(run->stderrText());
    const std::string prefix = "ruvuzavizer: ";
    for (std::string line; std::getline(text, line);) {
      if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
  }

  bool journalHas(const std::string& start) {
    for (const std::string& line : journalLines()) {
      if (line.starts_with(start)) return true;
    }
    return false;
  }

  test::FeedServer server;
  std::filesystem::path program;
  std::unique_ptr<test::Subprocess> run;
};

TEST_F(FeedEndToEnd, RefusedAnswerTurnsBlackUntilTheNextChange) {
  server.setAnswer("OK\n5\n3\n");
  start(server.base());
  ASSERT_TRUE(test::waitFor([&] { return showsPicture(); }, 20s, 50ms)) << run->stderrText();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("PointID=7 HTTP/1.1"), std::string::npos);

  server.setAnswer("NO\n");
  ASSERT_TRUE(waitForRequests(2, 40s)) << "no refresh 30 s after load";
  EXPECT_TRUE(test::waitFor([&] { return shown() == kBlack; }, 3s, 20ms)) << "the refusal did not show black";
  EXPECT_TRUE(test::waitFor([&] { return showsPicture(); }, 5s, 50ms)) << "the rotation did not resume";
}

TEST_F(FeedEndToEnd, RotationGoesOnWhileASlowServerHoldsTheRefresh) {
  server.setAnswer("OK\n5\n1\n");
  start(server.base() + "/slow/3000");
  ASSERT_TRUE(test::waitFor([&] { return showsPicture(); }, 25s, 50ms)) << run->stderrText();

  ASSERT_TRUE(waitForRequests(2, 45s)) << "no refresh 30 s after load";
  // The answer comes 3 s after the request; with a picture a second both
  // must show up before then.
  std::set<Pixel> seen;
  EXPECT_TRUE(test::waitFor(
      [&] {
        seen.insert(shown());
        return seen.contains(test::kRed) && seen.contains(test::kBlue);
      },
      2500ms, 20ms))
      << "the pictures did not change during the wait";
  EXPECT_TRUE(run->running());
}

// A slow network at boot: the start-up answer takes 32 s and fails, so the
// refresh due 30 s after load falls due while it waits. It is made right
// after, not an hour later.
TEST_F(FeedEndToEnd, SlowFailedFirstAnswerIsFollowedByARequestRightAfterIt) {
  server.setAnswer("OK\n5\n1\n");
  start(server.base() + "/fail-first/32000");
  ASSERT_TRUE(waitForRequests(1, 20s)) << run->stderrText();
  const auto first = std::chrono::steady_clock::now();

  ASSERT_TRUE(waitForRequests(2, 40s)) << "no request after the failed first answer";
  const auto waited = std::chrono::steady_clock::now() - first;
  EXPECT_GE(waited, 31s) << "the second request did not wait for the first answer";
  EXPECT_LT(waited, 37s) << "the second request came long after the first answer";
  EXPECT_TRUE(test::waitFor([&] { return showsPicture(); }, 5s, 50ms))
      << "the good second answer was not shown";
  EXPECT_EQ(server.requests().size(), 2u);

  const std::vector<std::string> lines = journalLines();
  ASSERT_GE(lines.size(), 3u) << run->stderrText();
  EXPECT_TRUE(lines[1].starts_with("refresh failed: ")) << lines[1];
  EXPECT_EQ(lines[2],
            "refresh: good answer: speed 5 (200 transition frames), 1 seconds per picture, 2 pictures in the "
            "playlist");
}

// The network comes up a minute after the program: the refreshes at start
// and 30 s after load fail. The next 30-second tick asks again instead of
// leaving the screen black until the hourly refresh.
TEST_F(FeedEndToEnd, LateNetworkIsAskedAgainAtTheNextTickUntilItsFirstGoodAnswer) {
  server.setAnswer("");
  start(server.base());
  ASSERT_TRUE(waitForRequests(2, 45s)) << "no refresh 30 s after load\n" << run->stderrText();
  const auto second = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(), kBlack);
  server.setAnswer("OK\n5\n1\n");
  ASSERT_TRUE(waitForRequests(3, 35s)) << "no request at the next tick\n" << run->stderrText();
  const auto waited = std::chrono::steady_clock::now() - second;
  EXPECT_GT(waited, 25s);
  EXPECT_LT(waited, 33s);
  EXPECT_TRUE(test::waitFor([&] { return showsPicture(); }, 5s, 50ms)) << "the good answer was not shown";
}

TEST_F(FeedEndToEnd, JournalTellsTheStartTheRefreshEachUnshownPictureOnceAndTheStop) {
  test::writeBytes((folder.path() / "images/3-bad.png").string(), test::Bytes{0x89, 'P', 'N', 'G', 0, 1});
  server.setAnswer("OK\n5\n1\n");
  start(server.base());
  // The bad picture's turn comes every third second: the journal tells the
  // first, then the rotation shows a picture and comes back to it.
  ASSERT_TRUE(test::waitFor([&] { return journalHas("picture "); }, 25s, 50ms)) << run->stderrText();
  bool pictureSince = false;
  ASSERT_TRUE(test::waitFor(
      [&] {
        const Pixel now = shown();
        pictureSince = pictureSince || now == test::kRed || now == test::kBlue;
        return pictureSince && now == kBlack;
      },
      10s, 20ms))
      << "the bad picture's turn did not come again";
  run->signal(SIGTERM);
  ASSERT_EQ(run->waitExit(5s), 0);

  const std::vector<std::string> lines = journalLines();
  ASSERT_EQ(lines.size(), 4u) << run->stderrText();
  EXPECT_EQ(lines[0], "start: version " + std::string(programVersion()) +
                          ", point 7, screen 0, server base \"" + server.base() + "\"");
  EXPECT_EQ(lines[1],
            "refresh: good answer: speed 5 (200 transition frames), 1 seconds per picture, 3 pictures in the "
            "playlist");
  EXPECT_TRUE(lines[2].starts_with("picture \"3-bad.png\" cannot be shown: ")) << lines[2];
  EXPECT_EQ(lines[3], "stop: asked to end (a termination signal or the session ending)");
}

enum class Ending { CloseFromOutside, DestroyFromOutside, Sigterm, Sigint };

struct StopCase {
  const char* name;
  Ending ending;
  const char* line;
};

class StopCause : public FeedEndToEnd, public testing::WithParamInterface<StopCase> {};

TEST_P(StopCause, LastLineOfTheJournalNamesIt) {
  server.setAnswer("NO\n");
  start(server.base());
  ASSERT_TRUE(test::waitFor([&] { return journalHas("refresh: refused"); }, 25s, 50ms)) << run->stderrText();
  switch (GetParam().ending) {
    case Ending::CloseFromOutside: {
      const std::optional<test::XWindowId> window = probe->findWindow(kDisplayTitle);
      ASSERT_TRUE(window);
      probe->requestClose(*window);
      break;
    }
    case Ending::DestroyFromOutside: {
      // As xdotool windowclose does: the window is gone under the program's
      // feet, while its rotation still draws into it every second.
      const std::optional<test::XWindowId> window = probe->findWindow(kDisplayTitle);
      ASSERT_TRUE(window);
      probe->destroyWindow(*window);
      break;
    }
    case Ending::Sigterm:
      run->signal(SIGTERM);
      break;
    case Ending::Sigint:
      run->signal(SIGINT);
      break;
  }
  ASSERT_EQ(run->waitExit(5s), 0) << run->stderrText();
  const std::vector<std::string> lines = journalLines();
  ASSERT_EQ(lines.size(), 3u) << run->stderrText();
  EXPECT_EQ(lines[1], "refresh: refused: first line \"NO\" is not \"OK\"");
  EXPECT_EQ(lines[2], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, StopCause,
    testing::Values(StopCase{"ClosedFromOutside", Ending::CloseFromOutside,
                             "stop: the window was closed from outside"},
                    StopCase{"DestroyedFromOutside", Ending::DestroyFromOutside,
                             "stop: the window was closed from outside"},
                    StopCase{"Sigterm", Ending::Sigterm,
                             "stop: asked to end (a termination signal or the session ending)"},
                    StopCase{"Sigint", Ending::Sigint,
                             "stop: asked to end (a termination signal or the session ending)"}),
    [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace rvz
