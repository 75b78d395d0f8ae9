// The per-machine MSI under Wine, as a deployment tool runs it: a silent
// install with the three properties, the start at log-on, refusals, an
// upgrade while the program runs, a downgrade, and the removal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "display/display_window.h"
#include "installer_under_wine.h"
#include "picture_files.h"
#include "subprocess.h"
#include "wait_for.h"
#include "wine_program.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr const char* kRunKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Morvelto Ruvuzavizer";
constexpr const char* kFolder = "C:\\Program Files\\Morvelto Ruvuzavizer";
constexpr const char* kProgram = "C:\\Program Files\\Morvelto Ruvuzavizer\\ruvuzavizer.exe";
constexpr const char* kSupervisor = "C:\\Program Files\\Morvelto Ruvuzavizer\\ruvuzavizer-supervisor.exe";
// msiexec's exit codes as a Linux parent sees them: cut to 8 bits.
constexpr int kInstallFailure = 1603 % 256;
constexpr int kRestartRequired = 3010 % 256;

class WineMsi : public test::InstallerUnderWine {
 protected:
  void SetUp() override {
    prepare(test::kWindowsMsiVariable, "ruvuzavizer.msi", {test::kWindowsTestProgramsVariable});
  }

  // msiexec's exit code for `package` installed silently with `properties`.
  int install(const std::filesystem::path& msi, const std::vector<std::string>& properties) {
    std::vector<std::string> command{"msiexec", "/i", test::windowsPathOf(msi), "/qn"};
    command.insert(command.end(), properties.begin(), properties.end());
    return wine->run(command).exitCode;
  }

  // The package of the program's next version, built here as a release
  // would be.
  std::filesystem::path nextVersionPackage() {
    const auto programs = test::namedBuild(test::kWindowsTestProgramsVariable);
    const auto files = folder.path() / "next";
    std::filesystem::create_directory(files);
    std::filesystem::copy_file(programs / kNextVersion / "ruvuzavizer.exe", files / "ruvuzavizer.exe");
    std::filesystem::copy_file(test::builtSupervisor(), files / "ruvuzavizer-supervisor.exe");
    const auto msi = folder.path() / "next.msi";
    test::Subprocess build({std::string(PROJECT_SOURCE_DIR) + "/packaging/windows/build-msi", kNextVersion,
                            files.string(), msi.string()});
    EXPECT_EQ(build.waitExit(60s), 0) << build.stderrText();
    return msi;
  }

  std::filesystem::path onDisk(const std::string& windowsPath) { return wine->unixPath(windowsPath); }

  bool programRuns() { return !wine->processesRunning(kProgram).empty(); }

  static constexpr const char* kNextVersion = "2.0.1";
};

TEST_F(WineMsi, SilentInstallStartsAtLogOnWithThePropertiesAndRemovalKeepsThePictures) {
  ASSERT_EQ(install(package, {"POINT=12", "SCREEN=0", "SERVER=" + server.base()}), 0);
  const auto installed = onDisk(kFolder);
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "ruvuzavizer.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "ruvuzavizer-supervisor.exe"));
  ASSERT_TRUE(std::filesystem::is_directory(installed / "images"));
  EXPECT_TRUE(std::filesystem::is_empty(installed / "images"));
  EXPECT_EQ(wine->registryValue(kRunKey, kRunValue),
            "\"" + std::string(kSupervisor) + "\" 12 0 " + server.base());

  // A log-on starts the supervisor, which starts the program with the
  // pictures put into images\.
  test::writeSolidPicture((installed / "images" / "red.bmp").string(), 960, 540, kRed);
  server.setAnswer("OK\n11\n5\n");
  wine->logOn();
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  EXPECT_TRUE(test::waitFor([&] { return probe->screenshot().at(480, 270) == kRed; }, 20s));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find('\n')),
            "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=12 HTTP/1.1");

  // Removed while it runs: the program ends first, its files go, the
  // pictures stay.
  ASSERT_EQ(wine->run({"msiexec", "/x", test::windowsPathOf(package), "/qn"}).exitCode, 0);
  EXPECT_TRUE(
      test::waitFor([&] { return !programRuns() && wine->processesRunning(kSupervisor).empty(); }, 10s));
  EXPECT_FALSE(std::filesystem::exists(installed / "ruvuzavizer.exe"));
  EXPECT_FALSE(std::filesystem::exists(installed / "ruvuzavizer-supervisor.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "images" / "red.bmp"));
  EXPECT_TRUE(wine->registryValue(kRunKey, kRunValue).empty());
}

TEST_F(WineMsi, WithoutServerTheStartEndsAfterTheScreen) {
  ASSERT_EQ(install(package, {"POINT=-3", "SCREEN=1"}), 0);
  // No blank after the screen: the program would read it as an empty
  // third argument.
  EXPECT_EQ(wine->registryValue(kRunKey, kRunValue), "\"" + std::string(kSupervisor) + "\" -3 1");
}

TEST_F(WineMsi, RefusesAnInstallWithoutWholeNumbersForPointAndScreenAndInstallsNothing) {
  const std::vector<std::vector<std::string>> refused = {
      {"SCREEN=0"},
      {"POINT=12"},
      {"POINT=", "SCREEN=0"},
      {"POINT=x", "SCREEN=0"},
      {"POINT=7.5", "SCREEN=0"},
      {"POINT=12", "SCREEN=0x"},
      {"POINT=12", "SCREEN=40000"},
      {"POINT=12", "SCREEN=0", "SERVER=http://feed.example and more"},
  };
  for (const auto& properties : refused) {
    std::string shown;
    for (const auto& property : properties) shown += property + " ";
    EXPECT_EQ(install(package, properties), kInstallFailure) << shown;
  }
  EXPECT_TRUE(wine->registryValue(kRunKey, kRunValue).empty());
  EXPECT_FALSE(std::filesystem::exists(onDisk(kFolder)));
}

TEST_F(WineMsi, RefusesADowngrade) {
  ASSERT_EQ(install(nextVersionPackage(), {"POINT=12", "SCREEN=0"}), 0);
  EXPECT_EQ(install(package, {"POINT=12", "SCREEN=0"}), kInstallFailure);
  EXPECT_EQ(test::fileVersionOf(onDisk(kProgram)), kNextVersion);
}

TEST_F(WineMsi, AnUpgradeWhileTheProgramRunsTakesEffectAtTheNextRestart) {
  ASSERT_EQ(install(package, {"POINT=12", "SCREEN=0", "SERVER=" + server.base()}), 0);
  const auto installed = onDisk(kFolder);
  test::writeSolidPicture((installed / "images" / "red.bmp").string(), 960, 540, kRed);
  server.setAnswer("OK\n11\n5\n");
  wine->logOn();
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  const std::vector<int> old = wine->processesRunning(kProgram);
  ASSERT_FALSE(old.empty());

  const auto next = nextVersionPackage();
  const auto start = std::chrono::steady_clock::now();
  const int upgrade = install(next, {"POINT=12", "SCREEN=0", "SERVER=" + server.base()});
  if (upgrade == 0) {
    // Taking effect at once: the old program ended, the new one runs.
    EXPECT_TRUE(test::waitFor(
        [&] {
          const auto now = wine->processesRunning(kProgram);
          return !now.empty() && now != old;
        },
        30s));
  } else {
    // The files in use are replaced at the next restart, and msiexec says
    // a restart is needed.
    ASSERT_EQ(upgrade, kRestartRequired);
    const test::WineRun pending =
        wine->run({"reg", "query", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v",
                   "PendingFileRenameOperations"});
    EXPECT_NE(pending.output.find("ruvuzavizer.exe"), std::string::npos) << pending.output;
    wine->logOn();
  }
  EXPECT_EQ(test::fileVersionOf(installed / "ruvuzavizer.exe"), kNextVersion);
  EXPECT_TRUE(test::waitFor([&] { return programRuns(); }, 30s));
  EXPECT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  EXPECT_TRUE(test::waitFor([&] { return probe->screenshot().at(480, 270) == kRed; }, 20s));
  std::cout << "upgrade: exit code " << upgrade << ", new program running "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                   .count()
            << " ms after the upgrade started\n";
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "images" / "red.bmp"));
}

TEST(MsiPackage, LetsTheLocalUsersChangeThePicturesAndNothingElse) {
  if (const std::string reason = test::wineUnavailableReason(test::kWindowsMsiVariable); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // Wine keeps no folder rights, so what the package asks of Windows is
  // read from it: modify rights for Users on images\ alone.
  test::Subprocess table(
      {"msiinfo", "export", test::namedBuild(test::kWindowsMsiVariable).string(), "LockPermissions"});
  ASSERT_EQ(table.waitExit(30s), 0) << table.stderrText();
  const std::string rows = table.stdoutText();
  // GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | FILE_DELETE_CHILD.
  EXPECT_NE(rows.find("IMAGESDIR\tCreateFolder\t\tUsers\t-536870848"), std::string::npos) << rows;
  EXPECT_NE(rows.find("IMAGESDIR\tCreateFolder\t\tAdministrators\t268435456"), std::string::npos) << rows;
  EXPECT_NE(rows.find("IMAGESDIR\tCreateFolder\t\tSYSTEM\t268435456"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("INSTALLDIR"), std::string::npos) << rows;
}

}  // namespace
}  // namespace rvz
