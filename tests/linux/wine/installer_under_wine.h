#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "feed_server.h"
#include "temp_folder.h"
#include "wine_program.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz::test {

// What an installer's test under Wine starts from: a feed server, a
// virtual screen with a probe, a Wine prefix of the test's own, and the
// package that `packageVariable` names copied into the test's folder as
// `packageName`.
class InstallerUnderWine : public testing::Test {
 protected:
  // Skips the test unless every file the `needed` variables name, and the
  // package, can be run here.
  void prepare(const char* packageVariable, const std::string& packageName,
               std::initializer_list<const char*> needed = {}) {
    for (const char* variable : needed) {
      if (const std::string reason = wineUnavailableReason(variable); !reason.empty()) GTEST_SKIP() << reason;
    }
    if (const std::string reason = wineUnavailableReason(packageVariable); !reason.empty())
      GTEST_SKIP() << reason;
    if (!XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<XvfbServer>(1920, 1080);
    probe = std::make_unique<X11Probe>(xvfb->display());
    wine = std::make_unique<WinePrefix>(folder.path() / "prefix", xvfb->display());
    package = folder.path() / packageName;
    std::filesystem::copy_file(namedBuild(packageVariable), package);
  }

  TempFolder folder;
  FeedServer server;
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<X11Probe> probe;
  std::unique_ptr<WinePrefix> wine;
  std::filesystem::path package;
};

}  // namespace rvz::test
