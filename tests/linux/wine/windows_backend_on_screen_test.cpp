// The Windows backend's own tests that need a screen (tests/windows, the
// ones skipped without a display): run under Wine on a virtual display here.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "named_build.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "wine_program.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

TEST(WindowsBackendOnScreen, PassesItsScreenTestsUnderWine) {
  if (const std::string reason = test::wineUnavailableReason(test::kWindowsProgramVariable);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  // Built beside the program by the same Windows build.
  const std::filesystem::path tests = test::namedBuild(test::kWindowsProgramVariable).parent_path() /
                                      "tests" / "windows" / "windows_tests.exe";
  ASSERT_TRUE(std::filesystem::exists(tests)) << tests;

  test::TempFolder folder;
  test::XvfbServer xvfb(1920, 1080);
  const test::WinePrefix wine(folder.path() / "prefix", xvfb.display());
  const test::ScopedEnv ownScreen("RUVUZAVIZER_OWN_SCREEN", "1");
  const test::WineRun run =
      wine.run({tests.string(), "--gtest_filter=*OnScreen*:*SystemColour*:*WindowSystemCase*"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[  FAILED  ]"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace rvz
