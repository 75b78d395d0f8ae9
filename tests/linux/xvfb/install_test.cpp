#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_version.h"
#include "feed_server.h"
#include "file_text.h"
#include "installed_copy.h"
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

// `cmake --install` of this build into a prefix of the test's own.
class Installed : public testing::Test {
 protected:
  // The install is made anew for each test, so a picture that one test puts into the images folder
  // cannot upset the test that expects the folder empty.
  void SetUp() override { test::installInto(prefix()); }

  fs::path prefix() const { return folder.path() / "prefix"; }
  fs::path programFolder() const { return prefix() / "lib/ruvuzavizer"; }

  test::TempFolder folder;
};

TEST_F(Installed, ProgramHasAFolderOfItsOwnWithAnEmptyImagesFolder) {
  const fs::path program = programFolder() / "ruvuzavizer";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  // This has to stop the test on failure, because is_empty throws when the folder does not exist.
  ASSERT_TRUE(fs::is_directory(programFolder() / "images"));
  EXPECT_TRUE(fs::is_empty(programFolder() / "images"));
  // The launcher on the path leads to the program in its folder.
  const fs::path launcher = prefix() / "bin/ruvuzavizer";
  ASSERT_TRUE(fs::is_symlink(launcher));
  // Both sides are resolved, so neither a relative link target nor a link in the temporary path
  // itself makes equal files look different.
  EXPECT_EQ(fs::canonical(launcher), fs::canonical(program));
}

TEST_F(Installed, UserUnitReadsTheSettingsForEveryoneThenTheUsersOwnAndRestartsOnFailure) {
  const std::string unit = test::readText(prefix() / "lib/systemd/user/ruvuzavizer.service");
  EXPECT_NE(unit.find("\nEnvironmentFile=-" + (prefix() / "etc/ruvuzavizer/env").string() +
                      "\nEnvironmentFile=-%h/.config/ruvuzavizer/env\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nExecStart=" + (programFolder() / "ruvuzavizer-launch").string() + "\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
  EXPECT_NE(unit.find("\nWantedBy=graphical-session.target\n"), std::string::npos);
  EXPECT_NE(unit.find("\nType=notify\nWatchdogSec=60\n"), std::string::npos);
}

// systemd's own rating of each unit's confinement, as installed: every one
// "OK" or better, and none worse than it was made.
struct ConfinementCase {
  const char* unit;  // under lib/systemd/; a template checked as one instance
  bool user;
  double exposure;
};

TEST_F(Installed, EveryUnitIsConfinedAsSystemdRatesIt) {
  const ConfinementCase cases[] = {
      {"user/ruvuzavizer.service", true, 3.7},
      {"user/ruvuzavizer-upgrade.service", true, 3.4},
      {"system/ruvuzavizer-kiosk@.service", false, 4.3},
      {"system/ruvuzavizer-kiosk-upgrade.service", false, 0.9},
  };
  const fs::path runtime = folder.path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  for (const ConfinementCase& c : cases) {
    fs::path unit = prefix() / "lib/systemd" / c.unit;
    if (unit.filename().string().ends_with("@.service")) {
      const fs::path instance = folder.path() / "ruvuzavizer-kiosk@signage.service";
      fs::copy_file(unit, instance, fs::copy_options::overwrite_existing);
      unit = instance;
    }
    std::vector<std::string> command = {"systemd-analyze", "security", "--offline=true", "--no-pager"};
    if (c.user) command.insert(command.begin() + 1, "--user");
    command.push_back(unit.string());
    test::SubprocessOptions options;
    options.env = {{"XDG_RUNTIME_DIR", runtime.string()}};
    test::Subprocess analyze(command, options);
    analyze.waitExit(60s);
    const std::string text = analyze.stdoutText() + analyze.stderrText();
    const std::string overall = "Overall exposure level for " + unit.filename().string() + ": ";
    const std::size_t at = text.find(overall);
    ASSERT_NE(at, std::string::npos) << c.unit << ": " << text;
    const double exposure = std::stod(text.substr(at + overall.size()));
    EXPECT_LE(exposure, c.exposure) << c.unit << ": " << text;
    EXPECT_LE(exposure, 5.0) << c.unit;
  }
}

TEST_F(Installed, SettingsForEveryoneComeWithEachSettingCommentedOut) {
  std::ifstream settings(prefix() / "etc/ruvuzavizer/env");
  ASSERT_TRUE(settings) << "no settings file";
  std::string text;
  for (std::string line; std::getline(settings, line);) {
    EXPECT_TRUE(line.empty() || line.starts_with("#")) << line;
    text += line + "\n";
  }
  // The leading newline ties the "#" to the start of a line. The text begins without one, so a
  // setting on the very first line would not be found.
  for (const char* name :
       {"\n#RUVUZAVIZER_POINT=", "\n#RUVUZAVIZER_SCREEN=", "\n#RUVUZAVIZER_SERVER_BASE="}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
}

// systemd's own check of every unit: no unknown key, no missing program.
TEST_F(Installed, EveryUnitPassesSystemdsCheck) {
  const fs::path system = prefix() / "lib/systemd/system";
  const fs::path user = prefix() / "lib/systemd/user";
  // A template is checked as one of its instances.
  fs::copy_file(system / "ruvuzavizer-kiosk@.service", folder.path() / "ruvuzavizer-kiosk@signage.service");
  const fs::path runtime = folder.path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // Two runs are needed, because --user makes systemd-analyze read the units as the user manager
  // would, and without it as the system manager would.
  const std::vector<std::vector<std::string>> checks = {
      {"systemd-analyze", "verify", "--man=no",
       (folder.path() / "ruvuzavizer-kiosk@signage.service").string(),
       (system / "ruvuzavizer-kiosk-upgrade.path").string(),
       (system / "ruvuzavizer-kiosk-upgrade.service").string()},
      {"systemd-analyze", "--user", "verify", "--man=no", (user / "ruvuzavizer.service").string(),
       (user / "ruvuzavizer-upgrade.path").string(), (user / "ruvuzavizer-upgrade.service").string()}};
  for (const auto& check : checks) {
    test::SubprocessOptions options;
    options.env = {{"XDG_RUNTIME_DIR", runtime.string()}};
    test::Subprocess verify(check, options);
    EXPECT_EQ(verify.waitExit(60s), 0) << verify.stderrText();
    // systemd-analyze can warn and still exit with 0, so silence on both streams is required as
    // well.
    EXPECT_EQ(verify.stdoutText() + verify.stderrText(), "") << check[1];
  }
}

// What the units' settings make of the command line: the launcher's
// arguments are seen in the program's start line.
struct LaunchCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;  // "BASE" stands for the server's base
  std::string startLine;  // "BASE" likewise, "VERSION" for this build's version
};

class Launched : public Installed, public testing::WithParamInterface<LaunchCase> {};

TEST_P(Launched, ProgramGetsTheSettingsAsItsCommandLine) {
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  test::FeedServer server;
  const auto withBase = [&server](std::string text) {
    if (const auto at = text.find("BASE"); at != std::string::npos) text.replace(at, 4, server.base());
    return text;
  };
  test::XvfbServer xvfb(640, 480);
  const fs::path runtime = folder.path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  test::SubprocessOptions options;
  options.env = {{"DISPLAY", xvfb.display()}, {"XDG_RUNTIME_DIR", runtime.string()}};
  for (const auto& [name, value] : GetParam().settings) options.env.emplace_back(name, withBase(value));
  options.unsetEnv = {"JOURNAL_STREAM"};
  test::Subprocess launch({(programFolder() / "ruvuzavizer-launch").string()}, options);
  std::string startLine = withBase(GetParam().startLine);
  startLine.replace(startLine.find("VERSION"), 7, programVersion());
  const std::string expected = "ruvuzavizer: " + startLine + "\n";
  EXPECT_TRUE(
      test::waitFor([&] { return launch.stderrText().find(expected) != std::string::npos; }, 20s, 50ms))
      << launch.stderrText();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Launched,
    testing::Values(
        LaunchCase{
            "PointScreenAndServer",
            {{"RUVUZAVIZER_POINT", "7"}, {"RUVUZAVIZER_SCREEN", "0"}, {"RUVUZAVIZER_SERVER_BASE", "BASE"}},
            "start: version VERSION, point 7, screen 0, server base \"BASE\""},
        LaunchCase{"WithoutAServerTheDefaultOne",
                   {{"RUVUZAVIZER_POINT", "-3"}, {"RUVUZAVIZER_SCREEN", "0"}},
                   "start: version VERSION, point -3, screen 0, server base \"http://feed.example.invalid\""},
        // The older form, one line of arguments, wins over the three.
        LaunchCase{"WholeCommandLine",
                   {{"RUVUZAVIZER_ARGS", "12 0 BASE"}, {"RUVUZAVIZER_POINT", "7"}},
                   "start: version VERSION, point 12, screen 0, server base \"BASE\""}),
    [](const testing::TestParamInfo<LaunchCase>& param) { return std::string(param.param.name); });

// Enabled for every user, the unit must not fail and restart for ever for
// a user who has no settings: one line says why, and it ends well.
TEST_F(Installed, WithoutSettingsTheLauncherSaysWhyAndEndsWithoutFailing) {
  test::SubprocessOptions options;
  options.unsetEnv = {"RUVUZAVIZER_POINT", "RUVUZAVIZER_SCREEN", "RUVUZAVIZER_SERVER_BASE",
                      "RUVUZAVIZER_ARGS", "JOURNAL_STREAM"};
  options.env = {{"RUVUZAVIZER_SERVER_BASE", "http://feed.example"}};
  test::Subprocess launch({(programFolder() / "ruvuzavizer-launch").string()}, options);
  EXPECT_EQ(launch.waitExit(10s), 0);
  // The whole of stderr is compared, so a second line would fail the test. The path expected is
  // the one under this install's prefix, not a fixed /etc.
  EXPECT_EQ(launch.stderrText(), "ruvuzavizer: not started: no display point and screen set in " +
                                     (prefix() / "etc/ruvuzavizer/env").string() +
                                     " or ~/.config/ruvuzavizer/env\n");
}

// A setting the program cannot take would leave an unattended screen
// behind its argument box: the launcher names it in one line, starts
// nothing and ends as for missing settings, so the unit does not restart.
struct RefusedCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string reason;  // after "not started: ", before " (in SETTINGS)"
};

class LaunchRefused : public Installed, public testing::WithParamInterface<RefusedCase> {};

TEST_P(LaunchRefused, SaysWhichSettingIsWrongAndStartsNothing) {
  const std::string where = (prefix() / "etc/ruvuzavizer/env").string() + " or ~/.config/ruvuzavizer/env";
  for (const bool check : {false, true}) {
    test::SubprocessOptions options;
    options.unsetEnv = {"RUVUZAVIZER_POINT", "RUVUZAVIZER_SCREEN", "RUVUZAVIZER_SERVER_BASE",
                        "RUVUZAVIZER_ARGS",  "JOURNAL_STREAM",     "DISPLAY"};
    options.env = GetParam().settings;
    std::vector<std::string> command{(programFolder() / "ruvuzavizer-launch").string()};
    if (check) command.emplace_back("--check");
    test::Subprocess launch(command, options);
    // --check (the kiosk's) says no by its status; a start ends well.
    EXPECT_EQ(launch.waitExit(10s), check ? 1 : 0) << check;
    EXPECT_EQ(launch.stderrText(),
              "ruvuzavizer: not started: " + GetParam().reason + " (in " + where + ")\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LaunchRefused,
    testing::Values(
        RefusedCase{"TwoNumbersAsThePoint",
                    {{"RUVUZAVIZER_POINT", "1 2"}, {"RUVUZAVIZER_SCREEN", "0"}},
                    "RUVUZAVIZER_POINT \"1 2\" is not one whole number from -32768 to 32767"},
        RefusedCase{"AFractionAsTheScreen",
                    {{"RUVUZAVIZER_POINT", "7"}, {"RUVUZAVIZER_SCREEN", "0.5"}},
                    "RUVUZAVIZER_SCREEN \"0.5\" is not one whole number from -32768 to 32767"},
        RefusedCase{"APointOutOfRange",
                    {{"RUVUZAVIZER_POINT", "32768"}, {"RUVUZAVIZER_SCREEN", "0"}},
                    "RUVUZAVIZER_POINT \"32768\" is not one whole number from -32768 to 32767"},
        RefusedCase{"NoScreen",
                    {{"RUVUZAVIZER_POINT", "7"}},
                    "RUVUZAVIZER_SCREEN \"\" is not one whole number from -32768 to 32767"},
        RefusedCase{"ABlankInTheServerBase",
                    {{"RUVUZAVIZER_POINT", "7"},
                     {"RUVUZAVIZER_SCREEN", "0"},
                     {"RUVUZAVIZER_SERVER_BASE", "http://feed.example and more"}},
                    "RUVUZAVIZER_SERVER_BASE \"http://feed.example and more\" contains a blank or a control "
                    "character"},
        RefusedCase{
            "AControlCharacterInTheServerBase",
            {{"RUVUZAVIZER_POINT", "7"},
             {"RUVUZAVIZER_SCREEN", "0"},
             {"RUVUZAVIZER_SERVER_BASE", "http://feed.example\x1b[2J"}},
            "RUVUZAVIZER_SERVER_BASE \"http://feed.example?[2J\" contains a blank or a control character"},
        RefusedCase{"FourArgumentsInTheOlderForm",
                    {{"RUVUZAVIZER_ARGS", "12 0 http://feed.example more"}},
                    "RUVUZAVIZER_ARGS \"12 0 http://feed.example more\" is not POINT SCREEN [SERVER_BASE]"},
        RefusedCase{"NoNumberInTheOlderForm",
                    {{"RUVUZAVIZER_ARGS", "12 x"}},
                    "the screen in RUVUZAVIZER_ARGS \"x\" is not one whole number from -32768 to 32767"}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST_F(Installed, StartedThroughTheLauncherItShowsThePicturesOfItsImagesFolder) {
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  // The picture goes beside the real program while the start below goes through the link in bin,
  // so the images folder has to be found from the link's target.
  test::writeSolidPicture((programFolder() / "images/advert.png").string(), 320, 240, kGreen);
  test::FeedServer server;
  server.setAnswer("OK\n5\n3\n");
  test::XvfbServer xvfb(640, 480);
  test::X11Probe probe(xvfb.display());
  const auto run = test::startProgram(prefix() / "bin/ruvuzavizer", xvfb.display(), folder.path() / "runtime",
                                      {"3", "0", server.base()});
  EXPECT_TRUE(test::waitFor([&] { return probe.screenshot().at(160, 120) == kGreen; }, 20s, 50ms))
      << run->stderrText();
  // On a 320 x 240 picture (319, 239) is the last pixel, so together with the centre at (160, 120)
  // this shows that the picture reaches its far corner.
  EXPECT_EQ(probe.screenshot().at(319, 239), kGreen);
}

}  // namespace
}  // namespace rvz
