// The arm64 program, run by qemu-user on a virtual display of this machine
// and talking to the loopback feed server: its decoders, its X11 and HTTP
// libraries and its event loop are the arm64 builds of everything.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "feed_server.h"
#include "image_regions.h"
#include "named_build.h"
#include "picture_files.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "quarter_window.h"
#include "subprocess.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr const char* kArm64ProgramVariable = "RUVUZAVIZER_ARM64_PROGRAM";
constexpr const char* kQemu = "qemu-aarch64-static";

class Arm64Program : public test::ProgramOnScreen {
 protected:
  void SetUp() override {
    if (const std::string reason =
            test::namedBuildUnavailableReason(kArm64ProgramVariable, "make arm64-test", kQemu);
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight))
      GTEST_SKIP() << "Xvfb is not installed";
    program = test::copyProgram(folder.path(), test::namedBuild(kArm64ProgramVariable));
  }

  Image displayArea() {
    return test::crop(probe->screenshot(), 0, 0, test::kWindowWidth, test::kWindowHeight);
  }

  test::FeedServer server;
  std::filesystem::path program;
};

TEST_F(Arm64Program, UnderQemuAsksForTheExactUrlAndShowsAPictureInItsPlace) {
  // A PNG: lossless, so the window's every pixel is known.
  test::writeSolidPicture((folder.path() / "images" / "red.png").string(), test::kWindowWidth,
                          test::kWindowHeight, test::kRed);
  server.setAnswer("OK\n5\n3\n");
  // qemu runs the program; the program's own arguments follow its path.
  auto run = test::startProgram(kQemu, xvfb->display(), folder.path() / "runtime",
                                {program.string(), "7", "0", server.base()});
  const auto window = awaitDisplayWindow(*run, 60s, 30s);
  ASSERT_TRUE(window);
  EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{0, 0, test::kWindowWidth, test::kWindowHeight}));
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), test::kRed); }, 20s))
      << "the picture is not on screen\n"
      << run->stderrText();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\n')),
            "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=7 HTTP/1.1");
  EXPECT_TRUE(run->running()) << run->stderrText();
}

}  // namespace
}  // namespace rvz
