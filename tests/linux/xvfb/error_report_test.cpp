// The start-up procedure on the whole Linux platform, as main wires it, in
// this process on a virtual display of its own: a failure once the display
// runs is reported in a box that closes by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/failures.h"
#include "common/settings.h"
#include "display/display_window.h"
#include "home_picture_loader.h"
#include "own_screen.h"
#include "platform/curl/curl_http_transfer.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/posix/posix_event_loop.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/stderr_journal.h"
#include "platform/x11/x11_window_system.h"
#include "scoped_env.h"
#include "startup/startup.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UnattendedErrorReport, ClosesByItselfAfterAMinuteAndTheProgramEndsWithOne) {
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  test::OwnScreen screen(1920, 1080, rgb(0, 0, 255));
  test::TempFolder folder;
  // Only a folder nobody else may enter is taken for the instance lock; any
  // other falls back to the one shared by every run of this user's.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
  const test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  std::vector<std::string> words{"ruvuzavizer", "12", "0", "http://127.0.0.1:9"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());

  PosixEventLoop loop;
  PosixProcess process(static_cast<int>(argv.size()), argv.data());
  X11WindowSystem windows(
      loop, kApplicationTitle,
      (std::filesystem::path(RUVUZAVIZER_BINARY).parent_path() / "ruvuzavizer-message-box").string());
  CurlHttpTransfer http(loop, loop);
  PosixFileSystem files;
  FilePictureLoader pictures = test::homePictureLoader();
  FreetypeTextRenderer text;
  StderrJournal journal;
  Platform platform{windows, loop, http, process, files, pictures, text, journal};
  Startup startup(platform);
  // A failure at the tick boundary once the display runs, as a present that
  // fails would raise.
  const Timer failing =
      loop.startTimer(Milliseconds(4000), [] { throw PlatformFailure("cannot draw the window"); });

  std::optional<Clock::time_point> boxUp;
  std::atomic<bool> upAfter55 = false;
  std::atomic<bool> displayBehind = false;
  std::thread outside([&] {
    test::X11Probe own(std::getenv("DISPLAY"));
    if (!own.waitForWindow(kApplicationTitle, 30s)) return;
    boxUp = Clock::now();
    displayBehind = own.windowExists(kDisplayTitle);
    // Nobody dismisses it.
    upAfter55 = !test::waitFor([&] { return !own.windowExists(kApplicationTitle); }, 55s, 500ms);
  });
  const int status = startup.run();
  const auto ended = Clock::now();
  outside.join();

  ASSERT_TRUE(boxUp) << "no error report";
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(displayBehind) << "the display window was not up behind the report";
  EXPECT_TRUE(upAfter55) << "the report closed early";
  EXPECT_GE(ended - *boxUp, 59s);
  EXPECT_LT(ended - *boxUp, 65s);
  EXPECT_TRUE(test::waitFor([&] { return !screen.probe().windowExists(kApplicationTitle); }, 3s))
      << "the box stayed";
}

}  // namespace
}  // namespace rvz
