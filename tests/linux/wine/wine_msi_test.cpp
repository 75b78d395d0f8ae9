// The per-machine MSI under Wine, as a deployment tool runs it: a silent
// install with the three properties, the start at log-on, refusals,
// upgrades (while the program runs, without properties, with new ones, to
// a rebuild of the same version), a downgrade, and the removal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/display_window.h"
#include "file_text.h"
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
constexpr const char* kSettingsKey = "HKLM\\Software\\Morvelto\\Ruvuzavizer";
constexpr const char* kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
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

  // The version after the build's (2.0.N + 1); the build's test programs
  // hold the program as that version in a folder named after it.
  static std::string nextVersion() {
    std::string version = test::fileVersionOf(test::builtSupervisor());
    const std::size_t last = version.rfind('.') + 1;
    return version.replace(last, std::string::npos, std::to_string(std::stoi(version.substr(last)) + 1));
  }

  // The package of the program's next version, built here as a release
  // would be; `name` tells a rebuild of it from the first build.
  std::filesystem::path nextVersionPackage(const std::string& name = "next") {
    const auto programs = test::namedBuild(test::kWindowsTestProgramsVariable);
    const auto build = test::builtSupervisor().parent_path();
    const auto files = folder.path() / name;
    std::filesystem::create_directory(files);
    std::filesystem::copy_file(programs / nextVersion() / "ruvuzavizer.exe", files / "ruvuzavizer.exe");
    std::filesystem::copy_file(test::builtSupervisor(), files / "ruvuzavizer-supervisor.exe");
    std::filesystem::copy_file(build / "THIRD-PARTY-NOTICES.txt", files / "THIRD-PARTY-NOTICES.txt");
    const auto msi = folder.path() / (name + ".msi");
    test::Subprocess building({std::string(PROJECT_SOURCE_DIR) + "/packaging/windows/build-msi",
                               nextVersion(), files.string(), msi.string()});
    EXPECT_EQ(building.waitExit(60s), 0) << building.stderrText();
    return msi;
  }

  std::filesystem::path onDisk(const std::string& windowsPath) { return wine->unixPath(windowsPath); }

  bool programRuns() { return !wine->processesRunning(kProgram).empty(); }

  std::string runValue() { return wine->registryValue(kRunKey, kRunValue); }

  // The Uninstall entries (Apps) that name the product.
  int entriesInApps() {
    const std::string listing = wine->run({"reg", "query", kUninstallKey, "/s"}).output;
    int entries = 0;
    for (std::size_t at = 0; (at = listing.find("REG_SZ    Morvelto Ruvuzavizer\r", at)) != std::string::npos;
         ++at)
      ++entries;
    return entries;
  }

  // msiexec's exit for an install that is done, now or at the next
  // restart.
  static bool done(int exitCode) { return exitCode == 0 || exitCode == kRestartRequired; }
};

TEST_F(WineMsi, SilentInstallStartsAtLogOnWithThePropertiesAndRemovalKeepsThePictures) {
  ASSERT_EQ(install(package, {"POINT=12", "SCREEN=0", "SERVER=" + server.base()}), 0);
  const auto installed = onDisk(kFolder);
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "ruvuzavizer.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "ruvuzavizer-supervisor.exe"));
  ASSERT_TRUE(std::filesystem::is_directory(installed / "images"));
  EXPECT_TRUE(std::filesystem::is_empty(installed / "images"));
  EXPECT_EQ(runValue(), "\"" + std::string(kSupervisor) + "\" 12 0 " + server.base());
  // The licence and the libraries' notices beside the programs.
  const auto build = test::builtSupervisor().parent_path();
  for (const auto& [installedName, builtFile] :
       {std::pair{"LICENSE.txt", std::filesystem::path(PROJECT_SOURCE_DIR) / "LICENSE"},
        std::pair{"THIRD-PARTY-NOTICES.txt", build / "THIRD-PARTY-NOTICES.txt"},
        std::pair{"README.md", std::filesystem::path(PROJECT_SOURCE_DIR) / "README.md"}}) {
    ASSERT_TRUE(std::filesystem::is_regular_file(installed / installedName)) << installedName;
    EXPECT_EQ(test::readText(installed / installedName), test::readText(builtFile)) << installedName;
  }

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
  // The kept settings go with it: a new install asks for them again.
  EXPECT_TRUE(wine->registryValue(kSettingsKey, "Point").empty());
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
  EXPECT_EQ(test::fileVersionOf(onDisk(kProgram)), nextVersion());
}

// A deployment tool pushes one command line, the package alone, to every
// screen: each keeps its own settings through an upgrade, and a package
// given new ones applies them. (One upgrade a test: Wine, unlike Windows,
// forgets the upgrade code of the product an upgrade installed when it
// removes the old one, so a second upgrade would not find it.)
TEST_F(WineMsi, AnUpgradeWithoutPropertiesKeepsTheSettingsAndTheNewProgramRuns) {
  ASSERT_EQ(install(package, {"POINT=12", "SCREEN=0", "SERVER=" + server.base()}), 0);
  const std::string runsAs = "\"" + std::string(kSupervisor) + "\" 12 0 " + server.base();
  ASSERT_EQ(runValue(), runsAs);

  const int upgrade = install(nextVersionPackage(), {});
  EXPECT_TRUE(done(upgrade)) << upgrade;
  std::cout << "upgrade without properties: exit code " << upgrade << "\n";
  EXPECT_EQ(runValue(), runsAs);
  EXPECT_EQ(entriesInApps(), 1);
  const auto installed = onDisk(kFolder);
  test::writeSolidPicture((installed / "images" / "red.bmp").string(), 960, 540, kRed);
  server.setAnswer("OK\n11\n5\n");
  wine->logOn();
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  EXPECT_EQ(test::fileVersionOf(installed / "ruvuzavizer.exe"), nextVersion());
  EXPECT_TRUE(test::waitFor([&] { return probe->screenshot().at(480, 270) == kRed; }, 20s));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_NE(server.requests()[0].find("PointID=12 "), std::string::npos) << server.requests()[0];
}

TEST_F(WineMsi, AnUpgradeGivenSomeNewSettingsAppliesThoseAndKeepsTheOthers) {
  ASSERT_EQ(install(package, {"POINT=12", "SCREEN=0", "SERVER=" + server.base()}), 0);
  EXPECT_TRUE(done(install(nextVersionPackage(), {"POINT=13", "SERVER=http://feed.example"})));
  EXPECT_EQ(runValue(), "\"" + std::string(kSupervisor) + "\" 13 0 http://feed.example");
  EXPECT_EQ(entriesInApps(), 1);
}

TEST_F(WineMsi, ARebuildOfTheSameVersionReplacesTheInstalledOneAndARepairKeepsTheSettingsUnlessGivenNew) {
  ASSERT_EQ(install(nextVersionPackage(), {"POINT=-3", "SCREEN=1"}), 0);
  const std::string runsAs = "\"" + std::string(kSupervisor) + "\" -3 1";
  const auto rebuild = nextVersionPackage("rebuild");
  EXPECT_EQ(install(rebuild, {}), 0);
  EXPECT_EQ(entriesInApps(), 1);
  // Without a server none is kept: the start still ends after the screen.
  EXPECT_EQ(runValue(), runsAs);
  // The same file again changes nothing.
  EXPECT_EQ(install(rebuild, {}), 0);
  EXPECT_EQ(entriesInApps(), 1);
  EXPECT_EQ(runValue(), runsAs);

  // A repair writes the Run value again, from the kept settings. (Wine's
  // msiexec /f does not find the product; REINSTALL is the same repair.)
  wine->run({"reg", "delete", kRunKey, "/v", kRunValue, "/f"});
  ASSERT_TRUE(runValue().empty());
  EXPECT_EQ(install(rebuild, {"REINSTALL=ALL", "REINSTALLMODE=omus"}), 0);
  EXPECT_EQ(runValue(), runsAs);
  // One given a new value applies it.
  EXPECT_EQ(install(rebuild, {"REINSTALL=ALL", "REINSTALLMODE=omus", "POINT=14"}), 0);
  EXPECT_EQ(runValue(), "\"" + std::string(kSupervisor) + "\" 14 1");

  // What Apps shows of it.
  const std::string entry = wine->run({"reg", "query", kUninstallKey, "/s"}).output;
  for (const std::string& shown :
       {"DisplayVersion    REG_SZ    " + nextVersion(), std::string("Contact    REG_SZ    Morvelto"),
        "HelpLink    REG_SZ    " + std::string(kFolder) + "\\README.md",
        "URLInfoAbout    REG_SZ    " + std::string(kFolder) + "\\README.md"}) {
    EXPECT_NE(entry.find(shown), std::string::npos) << shown << "\n" << entry;
  }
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
  EXPECT_EQ(test::fileVersionOf(installed / "ruvuzavizer.exe"), nextVersion());
  EXPECT_TRUE(test::waitFor([&] { return programRuns(); }, 30s));
  EXPECT_TRUE(probe->waitForWindow(kDisplayTitle, 60s));
  EXPECT_TRUE(test::waitFor([&] { return probe->screenshot().at(480, 270) == kRed; }, 20s));
  std::cout << "upgrade: exit code " << upgrade << ", new program running "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                   .count()
            << " ms after the upgrade started\n";
  EXPECT_TRUE(std::filesystem::is_regular_file(installed / "images" / "red.bmp"));
}

// The rows of the MSI's table `name`, each split at its tabs, without the
// three lines of column names, types and keys.
std::vector<std::vector<std::string>> tableRows(const std::string& name) {
  test::Subprocess table({"msiinfo", "export", test::namedBuild(test::kWindowsMsiVariable).string(), name});
  EXPECT_EQ(table.waitExit(30s), 0) << table.stderrText();
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(table.stdoutText());
  int skipped = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (skipped++ < 3) continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
    if (line.ends_with('\t')) fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// What Windows Installer decides by: the programs' versions (else they are
// unversioned files), one spelling of the upgrade code, an upgrade row
// that takes the same version, no NoImpersonate bit on the immediate
// actions (every one here is immediate), the server kept only when given.
TEST(MsiPackage, TablesHoldWhatUpgradesAndRepairsDecideBy) {
  if (const std::string reason = test::wineUnavailableReason(test::kWindowsMsiVariable); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::string version = test::fileVersionOf(test::builtSupervisor());
  ASSERT_FALSE(version.empty());
  int versioned = 0;
  for (const auto& file : tableRows("File")) {
    if (file[0] == "ruvuzavizer.exe" || file[0] == "ruvuzavizer_supervisor.exe") {
      EXPECT_EQ(file[4], version + ".0") << file[0];
      ++versioned;
    }
  }
  EXPECT_EQ(versioned, 2);

  std::string upgradeCode;
  for (const auto& property : tableRows("Property")) {
    if (property[0] == "UpgradeCode") upgradeCode = property[1];
  }
  const auto upgrades = tableRows("Upgrade");
  ASSERT_EQ(upgrades.size(), 2u);
  for (const auto& upgrade : upgrades) {
    EXPECT_EQ(upgrade[0], upgradeCode);
    if (upgrade[6] == "WIX_UPGRADE_DETECTED") {
      EXPECT_EQ(upgrade[2], version);
      EXPECT_EQ(upgrade[4], "513");  // MigrateFeatures | VersionMaxInclusive
    }
  }

  const auto actions = tableRows("CustomAction");
  EXPECT_FALSE(actions.empty());
  for (const auto& action : actions) {
    const int type = std::stoi(action[1]);
    EXPECT_EQ(type & 0x400, 0) << action[0] << " is deferred";
    EXPECT_EQ(type & 0x800, 0) << action[0] << " has NoImpersonate";
  }

  std::string serverCondition;
  for (const auto& component : tableRows("Component")) {
    if (component[0] == "ServerSetting") serverCondition = component[4];
  }
  EXPECT_EQ(serverCondition, "SERVER");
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
