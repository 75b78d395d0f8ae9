// The NSIS installer under Wine: a silent fleet install, the program it
// installed at work, and the uninstaller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "display/display_window.h"
#include "feed_server.h"
#include "named_build.h"
#include "picture_files.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "wine_program.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruvuzavizer";

class WineInstaller : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = test::wineUnavailableReason(test::kWindowsInstallerVariable);
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<test::XvfbServer>(1920, 1080);
    probe = std::make_unique<test::X11Probe>(xvfb->display());
    wine = std::make_unique<test::WinePrefix>(folder.path() / "prefix", xvfb->display());
    installer = folder.path() / "setup.exe";
    std::filesystem::copy_file(test::namedBuild(test::kWindowsInstallerVariable), installer);
  }

  // The data of a registry value as `reg query` prints it, or empty.
  std::string registryValue(const std::string& key, const std::string& name) {
    const test::WineRun query = wine->run({"reg", "query", key, "/v", name});
    if (query.exitCode != 0) return {};
    const std::string marker = "REG_SZ";
    const std::size_t at = query.output.find(marker);
    if (at == std::string::npos) return {};
    std::size_t begin = query.output.find_first_not_of(' ', at + marker.size());
    std::size_t end = query.output.find_first_of("\r\n", begin);
    return query.output.substr(begin, end - begin);
  }

  test::TempFolder folder;
  test::FeedServer server;
  std::unique_ptr<test::XvfbServer> xvfb;
  std::unique_ptr<test::X11Probe> probe;
  std::unique_ptr<test::WinePrefix> wine;
  std::filesystem::path installer;
};

TEST_F(WineInstaller, SilentInstallStartsTheProgramAtLogOnWithTheChosenSettingsAndUninstallsIt) {
  ASSERT_EQ(
      wine->run({installer.string(), "/S", "/POINT=12", "/SCREEN=0", "/SERVER=" + server.base()}).exitCode,
      0);

  const std::string location = registryValue(kUninstallKey, "InstallLocation");
  ASSERT_FALSE(location.empty()) << "no uninstall entry";
  EXPECT_NE(location.find("Morvelto Ruvuzavizer"), std::string::npos) << location;
  const std::filesystem::path folderOnDisk = wine->unixPath(location);
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "ruvuzavizer.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "uninstall.exe"));
  ASSERT_TRUE(std::filesystem::is_directory(folderOnDisk / "images"));
  EXPECT_TRUE(std::filesystem::is_empty(folderOnDisk / "images"));

  // What log-on starts: the program by its full path, then the settings.
  const std::string command = registryValue(kRunKey, "Morvelto Ruvuzavizer");
  EXPECT_EQ(command, "\"" + location + "\\ruvuzavizer.exe\" 12 0 " + server.base());

  // Started so, the installed program shows the pictures beside it.
  test::writeSolidPicture((folderOnDisk / "images" / "red.bmp").string(), 960, 540, kRed);
  server.setAnswer("OK\n11\n5\n");
  {
    auto run = wine->start(folderOnDisk / "ruvuzavizer.exe", {"12", "0", server.base()});
    ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s)) << run->stderrText();
    EXPECT_TRUE(test::waitFor([&] { return probe->screenshot().at(480, 270) == kRed; }, 20s))
        << run->stderrText();
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find('\n')),
              "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=12 HTTP/1.1");
  }

  // The uninstaller returns at once and removes in the background; the
  // operator's pictures stay.
  ASSERT_EQ(wine->run({(folderOnDisk / "uninstall.exe").string(), "/S"}).exitCode, 0);
  EXPECT_TRUE(
      test::waitFor([&] { return !std::filesystem::exists(folderOnDisk / "ruvuzavizer.exe"); }, 20s, 100ms));
  EXPECT_TRUE(
      test::waitFor([&] { return !std::filesystem::exists(folderOnDisk / "uninstall.exe"); }, 20s, 100ms));
  EXPECT_TRUE(registryValue(kRunKey, "Morvelto Ruvuzavizer").empty());
  EXPECT_TRUE(registryValue(kUninstallKey, "InstallLocation").empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "images" / "red.bmp"));
}

TEST_F(WineInstaller, SilentInstallWithoutAPointInstallsNothing) {
  EXPECT_EQ(wine->run({installer.string(), "/S", "/SCREEN=0"}).exitCode, 2);
  EXPECT_TRUE(registryValue(kUninstallKey, "InstallLocation").empty());
  EXPECT_TRUE(registryValue(kRunKey, "Morvelto Ruvuzavizer").empty());
}

}  // namespace
}  // namespace rvz
