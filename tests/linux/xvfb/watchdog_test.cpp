#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "feed_server.h"
#include "notify_socket.h"
#include "picture_files.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "quarter_window.h"
#include "scoped_env.h"
#include "wait_for.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A screen whose window's slides take seconds: at 960 x 540 each of the
// 32750 frames the feed asks for costs the X server a copy of its rows.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kWindowWidth = kScreenWidth / 2;
constexpr int kWindowHeight = kScreenHeight / 2;

// The real program under a watchdog, with the test in the service
// manager's place: NOTIFY_SOCKET names the test's socket, and the watchdog's
// interval of 400 ms asks for a ping every 200 ms.
class Watchdog : public test::ProgramOnScreen {
 protected:
  std::size_t pings() { return manager.count("WATCHDOG=1"); }

  // When the last ping came.
  Clock::time_point lastPing() {
    Clock::time_point last{};
    for (const test::Notification& n : manager.received()) {
      if (n.text == "WATCHDOG=1") last = n.at;
    }
    return last;
  }

  test::NotifySocket manager;
};

TEST_F(Watchdog, PingsWhileTheServerHoldsTheRefreshOrASlideRunsAndStopWhileTheDisplayServerHoldsTheLoop) {
  if (!openScreen(kScreenWidth, kScreenHeight)) GTEST_SKIP() << "Xvfb is not installed";
  const auto program = test::copyProgram(folder.path());
  test::writeSolidPicture((folder.path() / "images/1-red.bmp").string(), kWindowWidth, kWindowHeight,
                          test::kRed);
  test::writeSolidPicture((folder.path() / "images/2-blue.bmp").string(), kWindowWidth, kWindowHeight,
                          test::kBlue);
  test::FeedServer server;
  // Slides of 32750 frames, each a round trip to the X server: seconds long.
  server.setAnswer("OK\n-1080\n1\n");
  const test::ScopedEnv socket("NOTIFY_SOCKET", manager.name());
  const test::ScopedEnv interval("WATCHDOG_USEC", "400000");
  const test::ScopedEnv pid("WATCHDOG_PID", std::nullopt);
  // Every answer comes 3 s after its request.
  const auto run = test::startProgram(program, xvfb->display(), folder.path() / "runtime",
                                      {"7", "0", server.base() + "/slow/3000"});

  ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, 20s, 10ms)) << run->stderrText();
  const std::size_t pingsAtTheRequest = pings();
  EXPECT_EQ(manager.count("READY=1"), 0u) << "ready before the display runs";
  ASSERT_TRUE(test::waitFor([&] { return manager.count("READY=1") == 1; }, 10s, 10ms)) << run->stderrText();
  // About 15 in the 3 s the answer took.
  EXPECT_GE(pings() - pingsAtTheRequest, 8u);

  // A slide under way, the new picture's first rows over the old one: it
  // holds the loop, yet each frame the X server takes tells that the
  // program runs.
  ASSERT_TRUE(test::waitFor(
      [&] {
        const Image shot = probe->screenshot();
        return shot.at(kWindowWidth / 2, 0) == test::kBlue &&
               shot.at(kWindowWidth / 2, kWindowHeight - 1) == test::kRed;
      },
      20s, 20ms))
      << run->stderrText();
  const std::size_t atTheSlide = pings();
  EXPECT_FALSE(test::waitFor([&] { return Clock::now() - lastPing() > 1s; }, 2s, 20ms))
      << "no ping during the slide";
  EXPECT_GE(pings(), atTheSlide + 5);
  ASSERT_EQ(probe->screenshot().at(kWindowWidth / 2, kWindowHeight - 1), test::kRed)
      << "the slide ended before its pings were counted";

  // The X server stopped during the slide: the program's next call to it
  // never returns, and the pings stop; they come again once it goes on.
  std::size_t held = 0;
  {
    const test::StoppedServer stopped(*xvfb);
    ASSERT_TRUE(test::waitFor([&] { return Clock::now() - lastPing() > 1s; }, 10s, 20ms))
        << "the pings went on while the loop was held";
    held = pings();
    EXPECT_FALSE(test::waitFor([&] { return pings() > held; }, 1500ms, 20ms)) << "a ping from a held loop";
  }
  EXPECT_TRUE(test::waitFor([&] { return pings() > held + 2; }, 5s, 20ms)) << run->stderrText();

  run->signal(SIGTERM);
  EXPECT_EQ(run->waitExit(5s), 0) << run->stderrText();
  EXPECT_EQ(manager.count("READY=1"), 1u);
}

}  // namespace
}  // namespace rvz
