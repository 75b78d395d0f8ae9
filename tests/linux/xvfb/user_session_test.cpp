#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "feed_server.h"
#include "installed_copy.h"
#include "picture_files.h"
#include "temp_folder.h"
#include "user_manager.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUnit = "ruvuzavizer.service";
constexpr Pixel kGreen = rgb(0, 200, 0);

// Creates the parent folders first, as an ofstream does not and would fail silently. The temporary
// stream closes at the end of the statement, so the text is on file before a unit is started.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The installed user unit under a real systemd user manager, on Xvfb.
class UserSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    if (const auto why = test::UserManager::unavailable()) GTEST_SKIP() << *why;
    test::installInto(prefix());
    xvfb = std::make_unique<test::XvfbServer>(640, 480);
    manager = std::make_unique<test::UserManager>(folder.path() / "session");
    for (const char* unit :
         {"ruvuzavizer.service", "ruvuzavizer-upgrade.path", "ruvuzavizer-upgrade.service"}) {
      fs::copy_file(prefix() / "lib/systemd/user" / unit, manager->unitFolder() / unit);
    }
    ASSERT_EQ(manager->systemctl({"daemon-reload"}), 0);
    // Units inherit the manager's environment, not the test's, so the display must be set there
    // before a start.
    ASSERT_EQ(manager->systemctl({"set-environment", "DISPLAY=" + xvfb->display()}), 0);
  }

  fs::path prefix() const { return folder.path() / "prefix"; }
  fs::path systemSettings() const { return prefix() / "etc/ruvuzavizer/env"; }
  fs::path userSettings() const { return manager->home() / ".config/ruvuzavizer/env"; }

  // The requests for `point` the server has had.
  std::size_t requestsFor(const test::FeedServer& server, int point) const {
    std::size_t count = 0;
    for (const std::string& request : server.requests()) {
      // The closing space belongs to the match: without it a request for point 90 would count for
      // point 9.
      if (request.starts_with(
              "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=" + std::to_string(point) + " ")) {
        ++count;
      }
    }
    return count;
  }

  // Destroyed in reverse: the manager, then the X server, then the folder that holds the session
  // and the prefix.
  test::TempFolder folder;
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::UserManager> manager;
};

// The machine's settings, the user's own over them, and the picture shown
// by the confined program; then a new program file, as an upgrade puts it
// in place, restarts the running program.
TEST_F(UserSession, RunsWithTheUsersSettingsOverTheMachinesAndRestartsOnANewProgramFile) {
  test::writeSolidPicture((prefix() / "lib/ruvuzavizer/images/advert.png").string(), 320, 240, kGreen);
  test::FeedServer server;
  server.setAnswer("OK\n5\n3\n");
  writeText(systemSettings(),
            "RUVUZAVIZER_POINT=5\nRUVUZAVIZER_SCREEN=0\nRUVUZAVIZER_SERVER_BASE=" + server.base() + "\n");
  writeText(userSettings(), "RUVUZAVIZER_POINT=9\n");
  ASSERT_EQ(manager->systemctl({"start", kUnit}), 0);
  ASSERT_TRUE(test::waitFor([&] { return requestsFor(server, 9) == 1; }, 20s, 50ms))
      << manager->property(kUnit, "ActiveState");
  EXPECT_EQ(requestsFor(server, 5), 0u);
  // Confined as it is, it reaches the X server and its pictures.
  test::X11Probe probe(xvfb->display());
  EXPECT_TRUE(test::waitFor([&] { return probe.screenshot().at(160, 120) == kGreen; }, 20s, 50ms));
  const std::string before = manager->property(kUnit, "MainPID");

  // As dpkg does it: the new file beside the old one, then renamed over it.
  const fs::path program = prefix() / "lib/ruvuzavizer/ruvuzavizer";
  fs::copy_file(program, program.string() + ".dpkg-new");
  fs::rename(program.string() + ".dpkg-new", program);

  std::string after;
  EXPECT_TRUE(test::waitFor(
      [&] {
        after = manager->property(kUnit, "MainPID");
        return after != before && after != "0" && requestsFor(server, 9) == 2;
      },
      60s, 100ms))
      << "MainPID " << before << " then " << after;
  EXPECT_EQ(fs::read_symlink("/proc/" + after + "/exe"), program) << "the new file runs, not the deleted one";
  EXPECT_EQ(manager->property(kUnit, "NRestarts"), "0") << "a restart on request, not after a failure";
}

// A program whose loop is held (its X server stopped, so that its next
// call there never returns) stops answering the unit's watchdog: the
// manager ends it and starts it again. The watchdog and the pause before a
// restart are cut to seconds here.
TEST_F(UserSession, AProgramWhoseLoopIsHeldIsStartedAgain) {
  test::FeedServer server;
  server.setAnswer("OK\n5\n1\n");
  writeText(systemSettings(),
            "RUVUZAVIZER_POINT=6\nRUVUZAVIZER_SCREEN=0\nRUVUZAVIZER_SERVER_BASE=" + server.base() + "\n");
  writeText(manager->unitFolder() / "ruvuzavizer.service.d/quick.conf",
            "[Service]\nWatchdogSec=2\nRestartSec=1\n");
  ASSERT_EQ(manager->systemctl({"daemon-reload"}), 0);
  ASSERT_EQ(manager->systemctl({"start", kUnit}), 0);
  ASSERT_TRUE(test::waitFor([&] { return requestsFor(server, 6) == 1; }, 20s, 50ms))
      << manager->property(kUnit, "ActiveState");
  EXPECT_EQ(manager->property(kUnit, "ActiveState"), "active") << "not ready once its display runs";
  const std::string before = manager->property(kUnit, "MainPID");

  {
    const test::StoppedServer stopped(*xvfb);
    EXPECT_TRUE(test::waitFor([&] { return manager->property(kUnit, "NRestarts") == "1"; }, 20s, 100ms))
        << manager->property(kUnit, "ActiveState") << " " << manager->property(kUnit, "Result");
  }
  EXPECT_TRUE(test::waitFor([&] { return requestsFor(server, 6) == 2; }, 20s, 50ms))
      << manager->property(kUnit, "ActiveState");
  EXPECT_NE(manager->property(kUnit, "MainPID"), before);
}

// Enabled for every user, the unit meets users without settings: it ends
// well after one line and is not restarted.
TEST_F(UserSession, WithoutSettingsTheUnitEndsWellAfterOneLine) {
  const fs::path log = folder.path() / "unit.log";
  writeText(manager->unitFolder() / "ruvuzavizer.service.d/log.conf",
            "[Service]\nStandardError=append:" + log.string() + "\n");
  // The drop-in was written after the fixture's reload, so the manager has to read its files
  // again.
  ASSERT_EQ(manager->systemctl({"daemon-reload"}), 0);
  ASSERT_EQ(manager->systemctl({"start", kUnit}), 0);
  // A failed unit would report "failed" here, not "inactive".
  ASSERT_TRUE(
      test::waitFor([&] { return manager->property(kUnit, "ActiveState") == "inactive"; }, 20s, 50ms));
  EXPECT_EQ(manager->property(kUnit, "Result"), "success");
  EXPECT_EQ(manager->property(kUnit, "NRestarts"), "0");
  std::ifstream lines(log);
  std::string line, rest;
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("ruvuzavizer: not started: no display point and screen set")) << line;
  EXPECT_FALSE(std::getline(lines, rest)) << rest;
}

}  // namespace
}  // namespace rvz
