#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// Each of these once crashed, froze or flooded a screen, or took
// gigabytes; they share the folder with the loader's tests and the
// fuzzers' seeds.
const char* const kHostileFiles[] = {
    "webp_with_svg_text.webp",       "png_cut_in_metadata.png",
    "gif_zero_high_first_frame.gif", "gif_zero_high_first_frame_second_in_limit.gif",
    "ppm_hash_after_width.ppm",      "jpeg_704_scans.jpg",
};

// A figure of /proc/PID/status in KiB, such as "VmHWM" (the peak resident
// memory) or "VmSize" (the address space in use).
long statusKib(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// The real program on a virtual display with a playlist of a red picture,
// every hostile file, and a blue picture, one second each.
class HostilePictures : public test::ProgramOnScreen {};

TEST_F(HostilePictures, GiveBlackTurnsAndTheRotationGoesOn) {
  if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight)) GTEST_SKIP() << "Xvfb is not installed";
  const std::filesystem::path program = test::copyProgram(folder.path());
  const std::filesystem::path images = folder.path() / "images";
  test::writeSolidPicture((images / "1-red.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kRed);
  int order = 2;
  for (const char* name : kHostileFiles) {
    std::filesystem::copy_file(std::string(TEST_DATA_DIR) + "/pictures/" + name,
                               images / (std::to_string(order++) + "-" + name));
  }
  test::writeSolidPicture((images / (std::to_string(order) + "-blue.bmp")).string(), test::kWindowWidth,
                          test::kWindowHeight, test::kBlue);
  test::FeedServer server;
  server.setAnswer("OK\n5\n1\n");
  const auto run =
      test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"7", "0", server.base()});

  const auto shown = [&] { return test::windowCentre(*probe); };
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 25s, 20ms)) << run->stderrText();
  ASSERT_TRUE(test::waitFor([&] { return shown() == kBlack; }, 5s, 20ms))
      << "no black turn after the red picture";
  // Six black turns of a second each, then the picture after them.
  const auto blackFrom = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kBlue; }, 15s, 20ms)) << run->stderrText();
  EXPECT_GE(std::chrono::steady_clock::now() - blackFrom, 4s) << "the hostile files did not each take a turn";
  // And round again.
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 15s, 20ms)) << run->stderrText();
  ASSERT_TRUE(run->running());
  EXPECT_LT(statusKib(run->pid(), "VmHWM"), 256 * 1024);

  run->signal(SIGTERM);
  ASSERT_EQ(run->waitExit(5s), 0);
  // One journal line for each file, and nothing else from the decoders.
  std::istringstream text(run->stderrText());
  std::vector<std::string> unshown;
  for (std::string line; std::getline(text, line);) {
    EXPECT_TRUE(line.starts_with("ruvuzavizer: ")) << line;
    if (line.find("cannot be shown") != std::string::npos) unshown.push_back(line);
  }
  ASSERT_EQ(unshown.size(), std::size(kHostileFiles)) << run->stderrText();
  for (std::size_t i = 0; i < unshown.size(); ++i) {
    EXPECT_NE(unshown[i].find(kHostileFiles[i]), std::string::npos) << unshown[i];
  }
}

// A picture within every limit of its own that needs more memory than the
// program has left: loading it runs short (a valid PNG of about 254 MiB,
// read whole, with the address space held to what the program uses plus
// 64 MiB). It is one more picture that cannot be shown.
TEST_F(HostilePictures, PictureNeedingMoreMemoryThanIsLeftGetsABlackTurn) {
  if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight)) GTEST_SKIP() << "Xvfb is not installed";
  const std::filesystem::path program = test::copyProgram(folder.path());
  const std::filesystem::path images = folder.path() / "images";
  test::writeSolidPicture((images / "1-red.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kRed);
  // Small until the limit is in place: the program's own start needs memory.
  test::writeSolidPicture((images / "2-huge.png").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kBlue);
  test::writeSolidPicture((images / "3-blue.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kBlue);
  test::FeedServer server;
  server.setAnswer("OK\n12\n1\n");
  const auto run =
      test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"7", "0", server.base()});
  const auto shown = [&] { return test::windowCentre(*probe); };
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 25s, 20ms)) << run->stderrText();

  const long inUseKib = statusKib(run->pid(), "VmSize");
  ASSERT_GT(inUseKib, 0);
  const rlimit limit{static_cast<rlim_t>(inUseKib + 64 * 1024) * 1024, RLIM_INFINITY};
  ASSERT_EQ(prlimit(run->pid(), RLIMIT_AS, &limit, nullptr), 0);
  const std::filesystem::path huge = folder.path() / "huge.png";
  test::writeUncompressedPng(huge.string(), 8000, 11100, rgb(0, 200, 0));
  ASSERT_GT(std::filesystem::file_size(huge), 250u << 20);
  ASSERT_LT(std::filesystem::file_size(huge), 256u << 20) << "within the file size limit";
  std::filesystem::rename(huge, images / "2-huge.png");

  // Its turn is black, then the rotation goes on.
  ASSERT_TRUE(test::waitFor([&] { return shown() == kBlack; }, 15s, 10ms)) << run->stderrText();
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kBlue; }, 5s, 20ms)) << run->stderrText();
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 5s, 20ms)) << run->stderrText();
  ASSERT_TRUE(run->running());

  run->signal(SIGTERM);
  ASSERT_EQ(run->waitExit(5s), 0) << run->stderrText();
  std::istringstream text(run->stderrText());
  std::vector<std::string> unshown;
  for (std::string line; std::getline(text, line);) {
    EXPECT_EQ(line.find("stop: failure"), std::string::npos) << line;
    if (line.find("cannot be shown") != std::string::npos) unshown.push_back(line);
  }
  ASSERT_EQ(unshown.size(), 1u) << run->stderrText();
  EXPECT_NE(unshown.front().find("picture \"2-huge.png\" cannot be shown"), std::string::npos)
      << unshown.front();
  EXPECT_NE(unshown.front().find("not enough memory"), std::string::npos) << unshown.front();
}

}  // namespace
}  // namespace rvz
