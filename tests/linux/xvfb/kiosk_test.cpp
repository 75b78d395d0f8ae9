#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/display_window.h"
#include "feed_server.h"
#include "installed_copy.h"
#include "notify_socket.h"
#include "picture_files.h"
#include "scoped_env.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>

namespace rvz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr Pixel kGreen = rgb(0, 200, 0);

// The installed screen without a desktop, run as its unit runs it but with
// Xvfb in place of the X server on a terminal: the server command is the
// only difference.
class Kiosk : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    test::installInto(prefix());
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
  }

  fs::path prefix() const { return folder.path() / "prefix"; }
  fs::path runtime() const { return folder.path() / "runtime"; }
  // The kiosk's command, its server Xvfb on a screen of 640 x 480.
  std::vector<std::string> command() const {
    return {(prefix() / "lib/ruvuzavizer/ruvuzavizer-kiosk").string(), "/usr/bin/Xvfb", "-screen", "0",
            "640x480x24"};
  }

  // Runs `command` with the settings as the unit's environment.
  std::unique_ptr<test::Subprocess> start(std::vector<std::pair<std::string, std::string>> settings,
                                          std::vector<std::string> command) {
    test::SubprocessOptions options;
    options.env = std::move(settings);
    options.env.emplace_back("XDG_RUNTIME_DIR", runtime().string());
    options.unsetEnv = {"DISPLAY", "XAUTHORITY", "JOURNAL_STREAM"};
    return std::make_unique<test::Subprocess>(std::move(command), options);
  }
  std::unique_ptr<test::Subprocess> start(std::vector<std::pair<std::string, std::string>> settings) {
    return start(std::move(settings), command());
  }

  // The display the server took, as the session gave it to the program.
  static std::string displayOf(pid_t program) {
    std::ifstream environment("/proc/" + std::to_string(program) + "/environ");
    for (std::string entry; std::getline(environment, entry, '\0');) {
      if (entry.starts_with("DISPLAY=")) return entry.substr(8);
    }
    return "";
  }

  // Whether the kiosk made a session folder.
  bool sessionMade() const {
    for (const auto& entry : fs::directory_iterator(runtime())) {
      if (entry.path().filename().string().starts_with("ruvuzavizer-kiosk.")) return true;
    }
    return false;
  }

  // The session's authority file, once the session has made it.
  std::optional<fs::path> authority() const {
    for (const auto& entry : fs::directory_iterator(runtime())) {
      if (entry.path().filename().string().starts_with("ruvuzavizer-kiosk.") &&
          fs::exists(entry.path() / "Xauthority")) {
        return entry.path() / "Xauthority";
      }
    }
    return std::nullopt;
  }

  // The running program of this test's own copy, found by its file.
  std::optional<pid_t> programProcess() const {
    // The exe links in /proc hold resolved paths, so this one must be resolved too. The prefix is
    // this test's own, which keeps other running copies from matching.
    const fs::path program = fs::canonical(prefix() / "lib/ruvuzavizer/ruvuzavizer");
    std::optional<pid_t> found;
    // Waits up to 20 s for the program to appear; if it never does, found stays empty and the
    // caller has to check.
    test::waitFor(
        [&] {
          for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            // Entries that are no process, or that vanish or deny access during the scan, set the
            // error and give an empty path, which never equals the program's. So stoi sees only
            // the name of a matching process folder.
            if (fs::read_symlink(entry.path() / "exe", error) == program) {
              found = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
              return true;
            }
          }
          return false;
        },
        20s, 50ms);
    return found;
  }

  test::TempFolder folder;
};

TEST_F(Kiosk, ShowsThePicturesOnAServerOfItsOwnThatNeverBlanksAndEndsWithTheProgram) {
  test::writeSolidPicture((prefix() / "lib/ruvuzavizer/images/advert.png").string(), 320, 240, kGreen);
  test::FeedServer server;
  server.setAnswer("OK\n5\n3\n");
  const auto kiosk = start(
      {{"RUVUZAVIZER_POINT", "4"}, {"RUVUZAVIZER_SCREEN", "0"}, {"RUVUZAVIZER_SERVER_BASE", server.base()}});
  std::optional<fs::path> cookie;
  ASSERT_TRUE(test::waitFor([&] { return (cookie = authority()).has_value(); }, 20s, 50ms))
      << kiosk->stderrText();
  const std::optional<pid_t> pid = programProcess();
  ASSERT_TRUE(pid.has_value()) << kiosk->stderrText();
  const std::string display = displayOf(*pid);
  ASSERT_TRUE(display.starts_with(":")) << display;

  {
    // Only a client with the session's cookie gets in.
    const test::ScopedEnv noCookie("XAUTHORITY", (folder.path() / "none").string());
    Display* stranger = XOpenDisplay(display.c_str());
    EXPECT_EQ(stranger, nullptr);
    if (stranger != nullptr) XCloseDisplay(stranger);
  }
  const test::ScopedEnv withCookie("XAUTHORITY", cookie->string());
  ASSERT_TRUE(test::waitFor(
      [&] {
        Display* probe = XOpenDisplay(display.c_str());
        if (probe != nullptr) XCloseDisplay(probe);
        return probe != nullptr;
      },
      20s, 50ms))
      << kiosk->stderrText();
  {
    test::X11Probe probe(display);
    EXPECT_TRUE(test::waitFor([&] { return probe.screenshot().at(160, 120) == kGreen; }, 20s, 50ms))
        << kiosk->stderrText();
  }
  EXPECT_TRUE(server.requests().front().starts_with(
      "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=4 HTTP/1.1\n"))
      << server.requests().front();

  Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  int timeout = -1, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(x, &timeout, &interval, &blanking, &exposures);
  XCloseDisplay(x);
  EXPECT_EQ(timeout, 0) << "the screen saver is off";

  // Asked to end, the program ends well, and the session with it.
  ASSERT_EQ(kill(*pid, SIGTERM), 0);
  EXPECT_EQ(kiosk->waitExit(20s), 0) << kiosk->stderrText();
  EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + display.substr(1))) << "the server ended too";
}

// Under its unit the kiosk's main process is the session script: the
// program deep in it still answers the watchdog, and the unit hears it is
// ready once, from the program, when its display runs.
TEST_F(Kiosk, TheProgramTellsTheUnitItIsReadyAndAnswersItsWatchdog) {
  test::FeedServer server;
  server.setAnswer("OK\n5\n3\n");
  test::NotifySocket manager;
  const auto kiosk = start({{"RUVUZAVIZER_POINT", "4"},
                            {"RUVUZAVIZER_SCREEN", "0"},
                            {"RUVUZAVIZER_SERVER_BASE", server.base()},
                            {"NOTIFY_SOCKET", manager.name()},
                            {"WATCHDOG_USEC", "400000"},
                            {"WATCHDOG_PID", std::to_string(getpid())}});
  ASSERT_TRUE(test::waitFor([&] { return manager.count("READY=1") == 1; }, 20s, 20ms)) << kiosk->stderrText();
  EXPECT_FALSE(server.requests().empty()) << "ready before the program's first refresh";
  const std::size_t pings = manager.count("WATCHDOG=1");
  EXPECT_TRUE(test::waitFor([&] { return manager.count("WATCHDOG=1") >= pings + 3; }, 5s, 20ms));

  const std::optional<pid_t> pid = programProcess();
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(kill(*pid, SIGTERM), 0);
  EXPECT_EQ(kiosk->waitExit(20s), 0) << kiosk->stderrText();
  EXPECT_EQ(manager.count("READY=1"), 1u) << "the X server said it was ready as well";
}

// A program that fails fails the session, so that its unit starts it again.
TEST_F(Kiosk, EndsWithTheProgramsFailure) {
  const auto kiosk = start({{"RUVUZAVIZER_POINT", "4"}, {"RUVUZAVIZER_SCREEN", "0"}});
  const std::optional<pid_t> pid = programProcess();
  ASSERT_TRUE(pid.has_value()) << kiosk->stderrText();
  ASSERT_EQ(kill(*pid, SIGKILL), 0);
  // The shell's convention for a death by signal: SIGKILL is 9, so the script must exit with 137.
  // SIGKILL cannot be caught, so the program has no chance to choose a status of its own.
  EXPECT_EQ(kiosk->waitExit(20s), 128 + SIGKILL) << kiosk->stderrText();
}

TEST_F(Kiosk, WithoutSettingsStartsNoServerAndSaysWhy) {
  const auto kiosk = start({});
  EXPECT_EQ(kiosk->waitExit(10s), 0);
  EXPECT_NE(kiosk->stderrText().find("ruvuzavizer: not started: no display point and screen set"),
            std::string::npos)
      << kiosk->stderrText();
  EXPECT_FALSE(sessionMade()) << "a server was started";
}

// The kiosk run in a /tmp of its own, as its unit gives it, with
// `planted` (shell commands) put there first; `unshare` options beside
// --mount. The test's folder, under /tmp, is brought back into the new one.
std::vector<std::string> inItsOwnTmp(const fs::path& folder, const std::string& planted,
                                     std::vector<std::string> command, const std::string& alsoShare = "") {
  const std::string script =
      "set -e; exec 9<\"$0\"; mount -t tmpfs tmpfs /tmp; mkdir -p \"$0\"; "
      "mount --no-canonicalize --bind /proc/self/fd/9 \"$0\"; exec 9<&-; mkdir -m 1777 /tmp/.X11-unix; " +
      planted + "; shift; exec \"$@\"";
  std::vector<std::string> inside = {"unshare", "--mount", "--propagation", "private"};
  if (!alsoShare.empty()) inside.push_back(alsoShare);
  for (const char* part : {"sh", "-c"}) inside.emplace_back(part);
  inside.push_back(script);
  inside.push_back(folder.string());
  inside.emplace_back("--");
  for (std::string& part : command) inside.push_back(std::move(part));
  return inside;
}

// Someone left a lock, held by a running process, and a socket file for
// display 0, the first number the server tries: the server still comes up
// and the program asks the feed.
TEST_F(Kiosk, ALockOrSocketLeftByAnotherKeepsNothingDark) {
  if (const auto why = test::privateMountsUnavailable()) GTEST_SKIP() << *why;
  test::writeSolidPicture((prefix() / "lib/ruvuzavizer/images/advert.png").string(), 320, 240, kGreen);
  test::FeedServer server;
  server.setAnswer("OK\n5\n3\n");
  // The lock's process is the kiosk itself, which lives as long as the test
  // needs it to.
  const auto kiosk = start(
      {{"RUVUZAVIZER_POINT", "4"}, {"RUVUZAVIZER_SCREEN", "0"}, {"RUVUZAVIZER_SERVER_BASE", server.base()}},
      inItsOwnTmp(folder.path(),
                  "echo \"$$\" >/tmp/.X0-lock; : >/tmp/.X11-unix/X0; "
                  "chown nobody /tmp/.X0-lock /tmp/.X11-unix/X0",
                  command()));
  ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, 30s, 50ms)) << kiosk->stderrText();
  const std::optional<pid_t> pid = programProcess();
  ASSERT_TRUE(pid.has_value()) << kiosk->stderrText();
  EXPECT_TRUE(displayOf(*pid).starts_with(":")) << displayOf(*pid);
  ASSERT_EQ(kill(*pid, SIGTERM), 0);
  EXPECT_EQ(kiosk->waitExit(20s), 0) << kiosk->stderrText();
}

// Another server listens on display 0's name in the abstract namespace,
// which no /tmp of its own keeps apart (here in a network namespace of the
// test's own, so that no display of the machine is touched, and no feed can
// be reached): the kiosk's server takes the next number, and its program
// comes up on it instead of connecting to the other.
TEST_F(Kiosk, ADisplayNumberAnotherServerHoldsIsPassedOver) {
  if (const auto why = test::privateMountsUnavailable()) GTEST_SKIP() << *why;
  const std::string holder =
      "/usr/bin/python3 -c 'import ctypes, signal, socket; ctypes.CDLL(None).prctl(1, 9); "
      "s = socket.socket(socket.AF_UNIX); s.bind(\"\\0/tmp/.X11-unix/X0\"); s.listen(); "
      "open(\"/tmp/held\", \"w\").close(); signal.pause()' & "
      "while [ ! -e /tmp/held ]; do sleep 0.05; done";
  const auto kiosk = start({{"RUVUZAVIZER_POINT", "4"}, {"RUVUZAVIZER_SCREEN", "0"}},
                           inItsOwnTmp(folder.path(), holder, command(), "--net"));
  const std::optional<pid_t> pid = programProcess();
  ASSERT_TRUE(pid.has_value()) << kiosk->stderrText();
  EXPECT_EQ(displayOf(*pid), ":1");
  EXPECT_TRUE(test::waitFor(
      [&] { return kiosk->stderrText().find("ruvuzavizer: refresh failed") != std::string::npos; }, 20s,
      50ms))
      << kiosk->stderrText();
  ASSERT_EQ(kill(*pid, SIGTERM), 0);
  EXPECT_EQ(kiosk->waitExit(20s), 0) << kiosk->stderrText();
}

}  // namespace
}  // namespace rvz
