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
#include "pixels/picture_format.h"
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

constexpr Pixel kGreen = rgb(0, 200, 0);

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
    EXPECT_NE(unshown[i].find(std::filesystem::path(kHostileFiles[i]).filename().string()), std::string::npos)
        << unshown[i];
  }
}

// A member of the pictures group links a file of the screen's user into
// the folder, which is itself a link as the package makes it: the link's
// turn is black, told once, and what it leads to never reaches the screen.
TEST_F(HostilePictures, ALinkOutOfTheFolderGetsABlackTurnAndIsNeverShown) {
  if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight)) GTEST_SKIP() << "Xvfb is not installed";
  const std::filesystem::path program = test::copyProgram(folder.path());
  const std::filesystem::path images = folder.path() / "images";
  std::filesystem::remove(images);
  const std::filesystem::path shared = folder.path() / "shared-images";
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory_symlink(shared, images);
  const std::filesystem::path secret = folder.path() / "private/secret.png";
  std::filesystem::create_directory(secret.parent_path());
  test::writeSolidPicture(secret.string(), test::kWindowWidth, test::kWindowHeight, kGreen);
  test::writeSolidPicture((shared / "01-red.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kRed);
  std::filesystem::create_symlink(secret, shared / "02-link.png");
  test::writeSolidPicture((shared / "03-blue.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kBlue);
  test::FeedServer server;
  server.setAnswer("OK\n12\n1\n");
  const auto run =
      test::startProgram(program, xvfb->display(), folder.path() / "runtime", {"7", "0", server.base()});

  bool secretShown = false;
  const auto shows = [&](Pixel colour) {
    const Pixel shown = test::windowCentre(*probe);
    secretShown = secretShown || shown == kGreen;
    return shown == colour;
  };
  // Twice round, the link's turn black each time.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(test::waitFor([&] { return shows(test::kRed); }, 25s, 20ms)) << run->stderrText();
    ASSERT_TRUE(test::waitFor([&] { return shows(kBlack); }, 5s, 20ms)) << run->stderrText();
    ASSERT_TRUE(test::waitFor([&] { return shows(test::kBlue); }, 5s, 20ms)) << run->stderrText();
  }
  EXPECT_FALSE(secretShown);

  run->signal(SIGTERM);
  ASSERT_EQ(run->waitExit(5s), 0) << run->stderrText();
  std::istringstream text(run->stderrText());
  std::vector<std::string> unshown;
  for (std::string line; std::getline(text, line);) {
    if (line.find("cannot be shown") != std::string::npos) unshown.push_back(line);
  }
  ASSERT_EQ(unshown.size(), 1u) << run->stderrText();
  EXPECT_EQ(
      unshown.front(),
      std::string("ruvuzavizer: picture \"02-link.png\" cannot be shown: Invalid picture: 02-link.png (") +
          kLinkRefusal + ")");
}

// A picture within every limit of its own that needs more memory than the
// program has left: a progressive JPEG of 2400 x 2400 pixels, whose
// coefficients take about 35 MB while it is decoded, with the address space
// held to what the program uses plus 16 MiB. It is one more picture that
// cannot be shown.
TEST_F(HostilePictures, PictureNeedingMoreMemoryThanIsLeftGetsABlackTurn) {
  if (!openScreen(test::kSmallScreenWidth, test::kSmallScreenHeight)) GTEST_SKIP() << "Xvfb is not installed";
  const std::filesystem::path program = test::copyProgram(folder.path());
  const std::filesystem::path images = folder.path() / "images";
  test::writeSolidPicture((images / "1-red.bmp").string(), test::kWindowWidth, test::kWindowHeight,
                          test::kRed);
  // Small until the limit is in place: the program's own start needs memory.
  test::writeSolidPicture((images / "2-large.jpg").string(), test::kWindowWidth, test::kWindowHeight,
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
  const rlimit limit{static_cast<rlim_t>(inUseKib + 16 * 1024) * 1024, RLIM_INFINITY};
  ASSERT_EQ(prlimit(run->pid(), RLIMIT_AS, &limit, nullptr), 0);
  const std::filesystem::path large = folder.path() / "large.jpg";
  test::writeBytes(large.string(), test::encodeProgressiveJpeg(Image(2400, 2400, rgb(0, 200, 0)), 90));
  std::filesystem::rename(large, images / "2-large.jpg");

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
  EXPECT_NE(unshown.front().find("picture \"2-large.jpg\" cannot be shown"), std::string::npos)
      << unshown.front();
  EXPECT_NE(unshown.front().find("memory"), std::string::npos) << unshown.front();
}

}  // namespace
}  // namespace rvz
