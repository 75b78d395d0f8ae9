#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feed_server.h"
#include "image_checks.h"
#include "pattern_picture.h"
#include "picture_files.h"
#include "platform/freetype/freetype_message_box_face.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "program_start.h"
#include "startup/splash_window.h"
#include "subprocess.h"
#include "sway.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kBareScreen = rgb(0, 0, 255);
// Half the primary output's width and height.
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 360;

// The real program on a headless sway with the display PC's two outputs:
// 1280 x 720 at (0, 0), the primary one, and 1024 x 768 right of it.
class ProgramOnSway : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = test::SwayServer::unavailable()) GTEST_SKIP() << *why;
    sway = std::make_unique<test::SwayServer>(std::vector<Rect>{{0, 0, 1280, 720}, {1280, 0, 1024, 768}},
                                              kBareScreen);
    program = test::copyProgram(folder.path());
  }

  std::unique_ptr<test::Subprocess> start(std::vector<std::string> arguments) {
    return test::startProgramOnWayland(program, sway->socket(), folder.path() / "runtime",
                                       std::move(arguments));
  }

  void addPicture(const std::string& name, const Image& picture) {
    test::writeBytes((folder.path() / "images" / name).string(), test::encodePng(picture));
  }

  Image onScreen(Rect area) {
    return test::crop(sway->screenshot(), area.x, area.y, area.width, area.height);
  }

  // Whether the screen comes to show `expected` in `area` within a while.
  bool shows(Rect area, const Image& expected) {
    return test::waitFor([&] { return onScreen(area) == expected; }, 20s);
  }

  test::TempFolder folder;
  std::unique_ptr<test::SwayServer> sway;
  std::filesystem::path program;
  test::FeedServer server;
};

TEST_F(ProgramOnSway, SplashIsCentredOnThePrimaryOutputAsDrawn) {
  // The answer comes late, so the splash stays up.
  auto run = start({"7", "0", server.base() + "/slow/8000"});
  // The window's centre falls on half a pixel: the left edge is 431 or 432.
  constexpr int kTop = (720 - kSplashHeight) / 2;
  std::optional<int> left;
  EXPECT_TRUE(test::waitFor(
      [&] {
        const Image screen = sway->screenshot();
        for (const int x : {431, 432}) {
          if (test::crop(screen, x, kTop, kSplashWidth, kSplashHeight) == test::drawnSplash()) left = x;
        }
        return left.has_value();
      },
      20s))
      << run->stderrText();
  // Nothing beside it.
  const int right = left.value_or(0) + kSplashWidth;
  EXPECT_TRUE(test::uniform(onScreen({right, 0, 1280 - right, 720}), kBareScreen));
  EXPECT_TRUE(test::uniform(onScreen({0, 0, 1280, kTop}), kBareScreen));
  EXPECT_TRUE(test::uniform(onScreen({1280, 0, 1024, 768}), kBareScreen));
  EXPECT_TRUE(run->running());
}

struct SlotCase {
  const char* name;
  const char* slot;
  std::optional<Rect> place;  // none: nothing shows
};

class ScreenSlotOnSway : public ProgramOnSway, public testing::WithParamInterface<SlotCase> {};

TEST_P(ScreenSlotOnSway, PictureIsAtTheTopLeftQuarterOfItsSlot) {
  const Image picture = test::patternPicture(kWindowWidth, kWindowHeight);
  addPicture("01.png", picture);
  // Speed 12 replaces a picture at once.
  server.setAnswer("OK\n12\n30\n");
  auto run = start({"7", GetParam().slot, server.base()});
  if (GetParam().place) {
    const Rect place = *GetParam().place;
    EXPECT_TRUE(shows(place, picture)) << run->stderrText();
    EXPECT_TRUE(test::uniform(onScreen({place.x + place.width, 0, 1, place.height}), kBareScreen));
    EXPECT_TRUE(test::uniform(onScreen({place.x, place.height, place.width, 1}), kBareScreen));
  } else {
    // Once the answer has come and the splash has gone, nothing shows.
    ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, 20s)) << run->stderrText();
    EXPECT_TRUE(test::waitFor(
        [&] {
          return test::uniform(onScreen({0, 0, 1280, 720}), kBareScreen) &&
                 test::uniform(onScreen({1280, 0, 1024, 768}), kBareScreen);
        },
        20s));
  }
  EXPECT_TRUE(run->running()) << run->stderrText();
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenSlotOnSway,
                         testing::Values(SlotCase{"Primary", "0", Rect{0, 0, kWindowWidth, kWindowHeight}},
                                         SlotCase{"Right", "1", Rect{1280, 0, kWindowWidth, kWindowHeight}},
                                         SlotCase{"LeftOfAllOutputs", "-1", std::nullopt}),
                         [](const testing::TestParamInfo<SlotCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(ProgramOnSway, SlideShowsItsFramesAndEndsInTheExactPicture) {
  const Image first = test::patternPicture(kWindowWidth, kWindowHeight);
  const Image second(kWindowWidth, kWindowHeight, rgb(10, 120, 230));
  addPicture("01.png", first);
  addPicture("02.png", second);
  // Speed -200: a slide of 6350 frames, and a new picture every second.
  server.setAnswer("OK\n-200\n1\n");
  auto run = start({"7", "0", server.base()});
  const Rect window{0, 0, kWindowWidth, kWindowHeight};
  ASSERT_TRUE(shows(window, first)) << run->stderrText();
  std::optional<int> offset;
  EXPECT_TRUE(test::waitFor(
      [&] { return (offset = test::slideOffset(onScreen(window), first, second)).has_value(); }, 20s))
      << "no frame of the slide from the first picture to the second";
  EXPECT_TRUE(shows(window, second)) << "the slide did not end in the second picture";
  EXPECT_TRUE(run->running()) << run->stderrText();
}

TEST_F(ProgramOnSway, ArgumentMessageIsDismissedByItsKey) {
  auto run = start({"7"});
  FreetypeTextRenderer renderer;
  const MessageBoxFace face =
      drawMessageBoxFace("The expected arguments have not been received!", renderer, {1280, 720});
  // Centred on the primary output, above the splash.
  const Rect box{(1280 - face.pixels.width()) / 2, (720 - face.pixels.height()) / 2, face.pixels.width(),
                 face.pixels.height()};
  ASSERT_TRUE(shows(box, face.pixels)) << "no box\n" << run->stderrText();
  sway->typeKeys({"Return"});
  EXPECT_EQ(run->waitExit(20s), 2) << run->stderrText();
}

TEST_F(ProgramOnSway, CompositorEndingItsSessionEndsTheProgramWith0) {
  server.setAnswer("OK\n12\n30\n");
  auto run = start({"7", "0", server.base()});
  ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, 20s)) << run->stderrText();
  sway->exit();
  EXPECT_EQ(run->waitExit(20s), 0) << run->stderrText();
  EXPECT_NE(run->stderrText().find("closed from outside"), std::string::npos) << run->stderrText();
}

// What WAYLAND_DISPLAY names.
enum class Compositor { Sway, Gone, Unset };

struct HomeCase {
  const char* name;
  Compositor compositor;
  bool x;                       // DISPLAY names an Xvfb
  std::optional<int> exitCode;  // none: it runs on
  const char* journal;
};

class HomeChoice : public ProgramOnSway, public testing::WithParamInterface<HomeCase> {};

TEST_P(HomeChoice, TakesWaylandFirstThenXElseFailsClearly) {
  std::optional<test::XvfbServer> xvfb;
  if (GetParam().x) xvfb.emplace(640, 480);
  const auto runtime = folder.path() / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  test::SubprocessOptions options;
  options.env = {{"XDG_RUNTIME_DIR", runtime.string()}};
  switch (GetParam().compositor) {
    case Compositor::Sway:
      options.env.emplace_back("WAYLAND_DISPLAY", sway->socket());
      break;
    case Compositor::Gone:
      // A socket nobody listens on: a session whose compositor has ended.
      options.env.emplace_back("WAYLAND_DISPLAY", (folder.path() / "gone").string());
      break;
    case Compositor::Unset:
      options.unsetEnv.emplace_back("WAYLAND_DISPLAY");
      break;
  }
  if (xvfb) {
    options.env.emplace_back("DISPLAY", xvfb->display());
  } else {
    options.unsetEnv.emplace_back("DISPLAY");
  }
  test::Subprocess run({program.string(), "7", "0", "http://127.0.0.1:9"}, options);
  if (GetParam().exitCode) {
    EXPECT_EQ(run.waitExit(20s), GetParam().exitCode);
  } else {
    EXPECT_TRUE(test::waitFor([&] { return run.stderrText().find("start:") != std::string::npos; }, 20s));
    EXPECT_TRUE(run.running());
  }
  const std::string journal = run.stderrText();
  EXPECT_NE(journal.find(GetParam().journal), std::string::npos) << journal;
  // Only a Wayland session that falls back to X says so.
  if (GetParam().compositor != Compositor::Gone) {
    EXPECT_EQ(journal.find("X display"), std::string::npos) << journal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HomeChoice,
    testing::Values(HomeCase{"WaylandBeforeX", Compositor::Sway, true, std::nullopt, "start:"},
                    HomeCase{"XWhenTheCompositorIsGone", Compositor::Gone, true, std::nullopt,
                             "showing on the X display :"},
                    HomeCase{"XWithoutWayland", Compositor::Unset, true, std::nullopt, "start:"},
                    HomeCase{"GoneCompositorWithoutX", Compositor::Gone, false, 1,
                             "cannot connect to the Wayland compositor"},
                    HomeCase{"NeitherSet", Compositor::Unset, false, 1,
                             "neither WAYLAND_DISPLAY nor DISPLAY is set"}),
    [](const testing::TestParamInfo<HomeCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace rvz
