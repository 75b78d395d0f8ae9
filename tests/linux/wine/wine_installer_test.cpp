// The NSIS installer under Wine: a silent fleet install, the program it
// installed and started at work, an upgrade and the uninstaller while it
// runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "display/display_window.h"
#include "file_text.h"
#include "installer_under_wine.h"
#include "picture_files.h"
#include "wait_for.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruvuzavizer";

class WineInstaller : public test::InstallerUnderWine {
 protected:
  void SetUp() override {
    prepare(test::kWindowsInstallerVariable, "setup.exe", {test::kWindowsTestProgramsVariable});
  }

  // Installs silently for display point 12 on screen 0 and this test's
  // server; returns the install folder as Windows names it.
  std::string installForTheServer() {
    EXPECT_EQ(
        wine->run({package.string(), "/S", "/POINT=12", "/SCREEN=0", "/SERVER=" + server.base()}).exitCode,
        0);
    return wine->registryValue(kUninstallKey, "InstallLocation");
  }
};

TEST_F(WineInstaller, SilentInstallStartsTheProgramWithTheChosenSettingsAndUninstallsItWhileItRuns) {
  server.setAnswer("OK\n11\n5\n");
  const std::string location = installForTheServer();
  ASSERT_FALSE(location.empty()) << "no uninstall entry";
  EXPECT_NE(location.find("Morvelto Ruvuzavizer"), std::string::npos) << location;
  const std::filesystem::path folderOnDisk = wine->unixPath(location);
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "ruvuzavizer.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "ruvuzavizer-supervisor.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "uninstall.exe"));
  ASSERT_TRUE(std::filesystem::is_directory(folderOnDisk / "images"));
  // The licence and the libraries' notices beside the programs.
  EXPECT_EQ(test::readText(folderOnDisk / "THIRD-PARTY-NOTICES.txt"),
            test::readText(test::builtSupervisor().parent_path() / "THIRD-PARTY-NOTICES.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "LICENSE.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "README.md"));
  // Apps shows the build's version, the programs' own.
  EXPECT_EQ(wine->registryValue(kUninstallKey, "DisplayVersion"),
            test::fileVersionOf(test::builtSupervisor()));

  // What log-on starts: the supervisor by its full path, then the settings.
  const std::string command = wine->registryValue(kRunKey, "Morvelto Ruvuzavizer");
  EXPECT_EQ(command, "\"" + location + "\\ruvuzavizer-supervisor.exe\" 12 0 " + server.base());

  // The installer started it: it shows the pictures beside it.
  test::writeSolidPicture((folderOnDisk / "images" / "red.bmp").string(), 960, 540, kRed);
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  EXPECT_TRUE(test::waitFor([&] { return probe->screenshot().at(480, 270) == kRed; }, 20s));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find('\n')),
            "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=12 HTTP/1.1");

  // The uninstaller, run as Windows names it, returns at once and removes
  // in the background, the running program first; the operator's pictures
  // stay.
  const std::string program = location + "\\ruvuzavizer.exe";
  ASSERT_FALSE(wine->processesRunning(program).empty());
  ASSERT_EQ(wine->run({location + "\\uninstall.exe", "/S"}).exitCode, 0);
  EXPECT_TRUE(test::waitFor([&] { return wine->processesRunning(program).empty(); }, 20s, 100ms));
  for (const char* file : {"ruvuzavizer.exe", "ruvuzavizer-supervisor.exe", "uninstall.exe", "LICENSE.txt",
                           "THIRD-PARTY-NOTICES.txt", "README.md"}) {
    EXPECT_TRUE(test::waitFor([&] { return !std::filesystem::exists(folderOnDisk / file); }, 20s, 100ms))
        << file;
  }
  EXPECT_TRUE(wine->registryValue(kRunKey, "Morvelto Ruvuzavizer").empty());
  EXPECT_TRUE(wine->registryValue(kUninstallKey, "InstallLocation").empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(folderOnDisk / "images" / "red.bmp"));
}

// When the file was last made or changed, to the nanosecond; the installer
// keeps the time the program file was built as its modification time.
std::chrono::nanoseconds statusChangeOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  return std::chrono::seconds(status.st_ctim.tv_sec) + std::chrono::nanoseconds(status.st_ctim.tv_nsec);
}

TEST_F(WineInstaller, RunAgainWhileTheProgramRunsItEndsItReplacesItAndStartsTheNewOne) {
  const std::string location = installForTheServer();
  ASSERT_FALSE(location.empty());
  const std::filesystem::path folderOnDisk = wine->unixPath(location);
  const std::string program = location + "\\ruvuzavizer.exe";
  ASSERT_TRUE(test::waitFor([&] { return !wine->processesRunning(program).empty(); }, 30s));
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  const std::vector<int> old = wine->processesRunning(program);
  const auto oldFile = statusChangeOf(folderOnDisk / "ruvuzavizer.exe");

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(
      wine->run({package.string(), "/S", "/POINT=12", "/SCREEN=0", "/SERVER=" + server.base()}).exitCode, 0);
  // Success means: the old program has ended, its file is a new one, and
  // the new program runs.
  EXPECT_TRUE(test::waitFor(
      [&] {
        for (const int process : wine->processesRunning(program)) {
          if (std::find(old.begin(), old.end(), process) != old.end()) return false;
        }
        return true;
      },
      2s))
      << "the old program still runs";
  EXPECT_GT(statusChangeOf(folderOnDisk / "ruvuzavizer.exe"), oldFile);
  EXPECT_TRUE(test::waitFor(
      [&] {
        const auto now = wine->processesRunning(program);
        return !now.empty() && now != old;
      },
      30s));
  std::cout << "upgrade: the new program runs "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                   .count()
            << " ms after the installer started\n";
  EXPECT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
}

TEST_F(WineInstaller, RunAgainWhenTheProgramCannotBeReplacedItFailsAndSaysSo) {
  const std::string location = installForTheServer();
  ASSERT_FALSE(location.empty());
  const std::string program = location + "\\ruvuzavizer.exe";
  ASSERT_TRUE(test::waitFor([&] { return !wine->processesRunning(program).empty(); }, 30s));
  const auto holdFile = test::namedBuild(test::kWindowsTestProgramsVariable) / "hold_file.exe";
  auto holder = wine->start(holdFile, {program});
  ASSERT_TRUE(test::waitFor([&] { return holder->stdoutText().find("holding") != std::string::npos; }, 30s))
      << holder->stderrText();

  EXPECT_EQ(
      wine->run({package.string(), "/S", "/POINT=12", "/SCREEN=0", "/SERVER=" + server.base()}).exitCode, 3);
  EXPECT_TRUE(std::filesystem::is_regular_file(wine->unixPath(location) / "ruvuzavizer.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(wine->unixPath(location) / "ruvuzavizer-supervisor.exe"));
  // The old version is started again: once the file is free, its
  // supervisor gets it running.
  holder.reset();
  EXPECT_TRUE(test::waitFor([&] { return !wine->processesRunning(program).empty(); }, 30s));
}

TEST_F(WineInstaller, SilentInstallWithoutAPointInstallsNothing) {
  EXPECT_EQ(wine->run({package.string(), "/S", "/SCREEN=0"}).exitCode, 2);
  EXPECT_TRUE(wine->registryValue(kUninstallKey, "InstallLocation").empty());
  EXPECT_TRUE(wine->registryValue(kRunKey, "Morvelto Ruvuzavizer").empty());
}

}  // namespace
}  // namespace rvz
