#include <gtest/gtest.h>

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
// fuzzers' seeds. The last three are valid files within the limits that
// cost hundreds of megabytes when decoded without a bound; the fixture
// script writes them into the build.
const std::string kHostileFiles[] = {
    std::string(TEST_DATA_DIR) + "/pictures/webp_with_svg_text.webp",
    std::string(TEST_DATA_DIR) + "/pictures/png_cut_in_metadata.png",
    std::string(TEST_DATA_DIR) + "/pictures/gif_zero_high_first_frame.gif",
    std::string(TEST_DATA_DIR) + "/pictures/gif_zero_high_first_frame_second_in_limit.gif",
    std::string(TEST_DATA_DIR) + "/pictures/ppm_hash_after_width.ppm",
    std::string(TEST_DATA_DIR) + "/pictures/jpeg_704_scans.jpg",
    std::string(GENERATED_PICTURES_DIR) + "/jpeg_progressive_5800.jpg",
    std::string(GENERATED_PICTURES_DIR) + "/webp_lossless_65536_groups.webp",
    std::string(GENERATED_PICTURES_DIR) + "/webp_alpha_65536_groups.webp",
};

long peakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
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
  test::writeSolidPicture((images / "01-red.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kRed);
  // Two digits, so that the names sort in this order.
  const auto numbered = [](int order, const std::string& name) {
    return (order < 10 ? "0" : "") + std::to_string(order) + "-" + name;
  };
  int order = 2;
  for (const std::string& file : kHostileFiles) {
    std::filesystem::copy_file(file,
                               images / numbered(order++, std::filesystem::path(file).filename().string()));
  }
  test::writeSolidPicture((images / numbered(order, "blue.bmp")).string(), test::kWindowWidth,
                          test::kWindowHeight, test::kBlue);
  test::FeedServer server;
  server.setAnswer("OK\n5\n1\n");
  const auto run =
      test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"7", "0", server.base()});

  const auto shown = [&] { return test::windowCentre(*probe); };
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 25s, 20ms)) << run->stderrText();
  ASSERT_TRUE(test::waitFor([&] { return shown() == kBlack; }, 5s, 20ms))
      << "no black turn after the red picture";
  // A black turn of a second for each, then the picture after them.
  const auto blackFrom = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kBlue; }, 20s, 20ms)) << run->stderrText();
  EXPECT_GE(std::chrono::steady_clock::now() - blackFrom, 7s) << "the hostile files did not each take a turn";
  // And round again.
  ASSERT_TRUE(test::waitFor([&] { return shown() == test::kRed; }, 15s, 20ms)) << run->stderrText();
  ASSERT_TRUE(run->running());
  EXPECT_LT(peakRssKib(run->pid()), 256 * 1024);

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
    EXPECT_NE(unshown[i].find(std::filesystem::path(kHostileFiles[i]).filename().string()), std::string::npos)
        << unshown[i];
  }
}

}  // namespace
}  // namespace rvz
