#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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
namespace fs = std::filesystem;

constexpr Pixel kGreen = rgb(0, 200, 0);

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `cmake --install` of this build into a prefix of the test's own.
class Installed : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path build = fs::path(RUVUZAVIZER_BINARY).parent_path();
    test::Subprocess install({"cmake", "--install", build.string(), "--prefix", prefix().string()});
    ASSERT_EQ(install.waitExit(120s), 0) << install.stdoutText() << install.stderrText();
  }

  fs::path prefix() const { return folder.path() / "prefix"; }
  fs::path programFolder() const { return prefix() / "lib/ruvuzavizer"; }

  test::TempFolder folder;
};

TEST_F(Installed, ProgramHasAFolderOfItsOwnWithAnEmptyImagesFolder) {
  const fs::path program = programFolder() / "ruvuzavizer";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  ASSERT_TRUE(fs::is_directory(programFolder() / "images"));
  EXPECT_TRUE(fs::is_empty(programFolder() / "images"));
  // The launcher on the path leads to the program in its folder.
  const fs::path launcher = prefix() / "bin/ruvuzavizer";
  ASSERT_TRUE(fs::is_symlink(launcher));
  EXPECT_EQ(fs::canonical(launcher), fs::canonical(program));
}

TEST_F(Installed, UserUnitStartsTheInstalledProgramAndRestartsItOnFailure) {
  const std::string unit = readText(prefix() / "lib/systemd/user/ruvuzavizer.service");
  EXPECT_NE(unit.find("\nExecStart=" + (programFolder() / "ruvuzavizer").string() + " $RUVUZAVIZER_ARGS\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
  EXPECT_NE(unit.find("\nEnvironmentFile=%h/.config/ruvuzavizer/env\n"), std::string::npos);
  EXPECT_NE(unit.find("\nWantedBy=graphical-session.target\n"), std::string::npos);
}

TEST_F(Installed, StartedThroughTheLauncherItShowsThePicturesOfItsImagesFolder) {
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  test::writeSolidPicture((programFolder() / "images/advert.png").string(), 320, 240, kGreen);
  test::FeedServer server;
  server.setAnswer("OK\n5\n3\n");
  test::XvfbServer xvfb(640, 480);
  test::X11Probe probe(xvfb.display());
  const auto run = test::startProgram(prefix() / "bin/ruvuzavizer", xvfb.display(), folder.path() / "runtime",
                                      {"3", "0", server.base()});
  EXPECT_TRUE(test::waitFor([&] { return probe.screenshot().at(160, 120) == kGreen; }, 20s, 50ms))
      << run->stderrText();
  EXPECT_EQ(probe.screenshot().at(319, 239), kGreen);
}

}  // namespace
}  // namespace rvz
