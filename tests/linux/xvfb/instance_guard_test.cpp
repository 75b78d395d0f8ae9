/*
 * Starts the real program with a private runtime folder and checks how it deals with the lock and
 * the activation socket it keeps there. One group of tests plants an obstacle where the lock goes,
 * before the start, and expects the program to give up. The other test loads a running instance
 * with clients that send nothing, watches the pictures go on, and then starts a second copy.
 * Results are read from stderr, the exit status, window titles and the colour at the window's
 * centre.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "feed_server.h"
#include "picture_files.h"
#include "program_on_screen.h"
#include "program_start.h"
#include "quarter_window.h"
#include "startup/splash_window.h"
#include "subprocess.h"
#include "unix_socket.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// The real program with a runtime folder of the test's own, as a session's
// is: this user's alone.
class InstanceGuard : public test::ProgramOnScreen {
 protected:
  void SetUp() override {
    if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight))
      GTEST_SKIP() << "Xvfb is not installed";
    // The runtime folder must exist before a plant runs, because ownFolder creates one level only
    // and would throw without the parent.
    std::filesystem::create_directory(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path runtime() const { return folder.path() / "runtime"; }
  std::filesystem::path instanceFolder() const { return runtime() / "ruvuzavizer"; }

  std::unique_ptr<test::Subprocess> start(const std::filesystem::path& program, const std::string& base) {
    return test::startProgram(program, xvfb->display(), runtime(), {"7", "0", base});
  }
};

// What may sit where the lock goes; none of it can be trusted.
struct PlantCase {
  const char* name;
  // Runs before the program starts and may skip or fail the test, which the test body has to check
  // for itself.
  std::function<void(const std::filesystem::path& instanceFolder)> plant;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlantCase; without it a failure would print the struct's raw bytes.
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

// The mode is set explicitly because the umask decides what create_directory gives. That leaves
// the planted object or owner as the one thing wrong with the folder.
void ownFolder(const std::filesystem::path& path) {
  std::filesystem::create_directory(path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

const PlantCase kPlants[] = {
    {"FolderAtTheLock",
     [](const std::filesystem::path& instance) {
       ownFolder(instance);
       std::filesystem::create_directory(instance / "instance.lock");
     }},
    {"LinkAtTheLock",
     [](const std::filesystem::path& instance) {
       ownFolder(instance);
       // The link dangles: its target does not exist.
       std::filesystem::create_symlink("/nonexistent/elsewhere", instance / "instance.lock");
     }},
    {"AnotherUsersFolder",
     [](const std::filesystem::path& instance) {
       if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
       ownFolder(instance);
       ASSERT_EQ(chown(instance.c_str(), 65534, 65534), 0);
     }},
};

class UntrustworthyLock : public InstanceGuard, public testing::WithParamInterface<PlantCase> {};

// The start ends at once with one stop line and status 1, so that the user
// unit tries again; no box waits for a screen nobody watches.
TEST_P(UntrustworthyLock, EndsTheStartWithAJournalLineAndNoBox) {
  GetParam().plant(instanceFolder());
  // GTEST_SKIP and ASSERT return only from the function they stand in, here the plant's lambda, so
  // without this line the program would be started with nothing planted.
  if (IsSkipped() || HasFatalFailure()) return;
  auto run = start(RUVUZAVIZER_BINARY, "http://127.0.0.1:9");
  const auto status = run->waitExit(10s);
  // The status is empty when the program is still running after ten seconds, so this must come
  // before it is dereferenced.
  ASSERT_TRUE(status) << "still running, its box up?\n" << run->stderrText();
  EXPECT_EQ(*status, 1) << run->stderrText();
  const std::string journal = run->stderrText();
  EXPECT_TRUE(journal.starts_with("ruvuzavizer: stop: failure: ")) << journal;
  EXPECT_NE(journal.find(instanceFolder().string()), std::string::npos)
      << "the path is not named: " << journal;
  // With the prefix checked above, exactly one newline means that the stop line is all the program
  // wrote.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
  EXPECT_FALSE(probe->windowExists(kApplicationTitle));
  EXPECT_FALSE(probe->windowExists(kSplashTitle));
}

INSTANTIATE_TEST_SUITE_P(Table, UntrustworthyLock, testing::ValuesIn(kPlants),
                         [](const testing::TestParamInfo<PlantCase>& param) { return param.param.name; });

TEST_F(InstanceGuard, SilentActivationsDoNotHoldUpTheRotation) {
  const std::filesystem::path program = test::copyProgram(folder.path());
  test::writeSolidPicture((folder.path() / "images" / "1-red.bmp").string(), test::kWindowWidth,
                          test::kWindowHeight, test::kRed);
  test::writeSolidPicture((folder.path() / "images" / "2-blue.bmp").string(), test::kWindowWidth,
                          test::kWindowHeight, test::kBlue);
  test::FeedServer server;
  server.setAnswer("OK\n12\n1\n");
  auto run = start(program, server.base());
  const auto shown = [&] { return test::windowCentre(*probe); };
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 25s, 20ms)) << run->stderrText();

  // Holds the connections open until the test ends; leaving the loop must not close them, or the
  // program would see them hang up.
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 8; ++i)
    silent.push_back(test::connectToUnixSocket(instanceFolder() / "activation.socket"));
  // A picture a second goes on: both colours come within a few seconds,
  // twice, where each silent connection used to hold the screen a second.
  const auto connected = std::chrono::steady_clock::now();
  // Two pictures of one second each make a round of about 2 s, so two rounds take about 4 s and
  // fit the 6 s checked below. Eight connections holding the screen for a second each would add 8
  // s and break it.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(test::waitFor([&] { return shown() == test::kBlue; }, 3s, 20ms)) << "round " << round;
    ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 3s, 20ms)) << "round " << round;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - connected, 6s);

  // A second start still reaches the running instance.
  auto second = start(program, server.base());
  // The silent connections are still open here, so the second start has to get through in spite of
  // them.
  EXPECT_TRUE(endsWithoutItsSplash(*second, 10s));
  EXPECT_TRUE(run->running()) << run->stderrText();
}

}  // namespace
}  // namespace rvz
