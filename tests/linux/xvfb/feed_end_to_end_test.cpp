#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "feed_server.h"
#include "picture_files.h"
#include "program_start.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr Pixel kBlue = rgb(0, 0, 255);
// The display window covers the top-left quarter of the 640 x 480 screen.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

// The real program, copied beside an images folder of its own, on a virtual
// display, talking to the local feed server.
class FeedEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<test::XvfbServer>(640, 480);
    probe = std::make_unique<test::X11Probe>(xvfb->display());
    program = test::copyProgram(folder.path());
    test::writeSolidPicture((folder.path() / "images/1-red.bmp").string(), kWindowWidth, kWindowHeight, kRed);
    test::writeSolidPicture((folder.path() / "images/2-blue.bmp").string(), kWindowWidth, kWindowHeight,
                            kBlue);
  }

  void start(const std::string& serverBase) {
    run = test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"7", "0", serverBase});
  }

  // The colour in the display window, away from its edges.
  Pixel shown() { return probe->screenshot().at(kWindowWidth / 2, kWindowHeight / 2); }

  bool showsPicture() {
    const Pixel p = shown();
    return p == kRed || p == kBlue;
  }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    return test::waitFor([&] { return server.requests().size() >= count; }, timeout, 20ms);
  }

  test::TempFolder folder;
  test::FeedServer server;
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::X11Probe> probe;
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
        return seen.contains(kRed) && seen.contains(kBlue);
      },
      2500ms, 20ms))
      << "the pictures did not change during the wait";
  EXPECT_TRUE(run->running());
}

}  // namespace
}  // namespace rvz
