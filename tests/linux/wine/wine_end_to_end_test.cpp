// The real ruvuzavizer.exe under Wine on a 1920 x 1080 virtual display,
// talking to the loopback feed server: what the screen shows, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "display/display_window.h"
#include "fake_platform.h"
#include "feed_server.h"
#include "image_checks.h"
#include "named_build.h"
#include "never_answering_resolver.h"
#include "picture_files.h"
#include "program_on_screen.h"
#include "splash_places.h"
#include "startup/splash_window.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "wine_program.h"
#include "x11_probe.h"
#include "xvfb.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 540;
constexpr int kSplashTop = 377;
constexpr Pixel kRed = rgb(255, 0, 0);
constexpr Pixel kGreen = rgb(0, 160, 0);
constexpr Pixel kBlue = rgb(0, 0, 255);
// The bare screen: neither black nor white, so that both stand out.
constexpr Pixel kBareScreen = rgb(40, 90, 90);
// Wine's standard scheme has black for button text (the window's
// background, the labels) and caption text (the surface's first
// background); a test that must tell the two apart changes the latter.
constexpr Pixel kCaptionText = rgb(255, 255, 0);
constexpr const char* kCaptionTextValue = "255 255 0";
// A port on which nothing answers: the refresh fails at once.
constexpr const char* kRefusingServer = "http://127.0.0.1:9";

// The splash as the program draws it, without its two labels: their glyphs
// are GDI's, and only where they lie is checked apart.
Image splashWithoutLabels() {
  fake::FakePlatform fake;
  showSplashWindow(fake.windows, fake.text)->present();
  return fake.windows.windows.back()->frames.back();
}

bool inLabel(int x, int y) { return test::inside(test::kLabel1, x, y) || test::inside(test::kLabel2, x, y); }

// Whether `shown` is the splash: every pixel outside the labels as drawn,
// and ink of the button-text colour in each label.
bool showsSplash(const Image& shown, const Image& drawn) {
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      if (!inLabel(x, y) && shown.at(x, y) != drawn.at(x, y)) return false;
    }
  }
  for (const Rect& label : {test::kLabel1, test::kLabel2}) {
    const auto ink = test::inkBounds(test::crop(shown, label.x, label.y, label.width, label.height), kWhite);
    if (!ink) return false;
  }
  return true;
}

// The real program under Wine in a prefix of its own, copied beside an
// images folder of its own.
class WineProgram : public test::ProgramOnScreen {
 protected:
  void SetUp() override {
    if (const std::string reason = test::wineUnavailableReason(test::kWindowsProgramVariable);
        !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    if (!openScreen(kScreenWidth, kScreenHeight)) GTEST_SKIP() << "Xvfb is not installed";
    probe->fillRoot(kBareScreen);
    program = test::copyWindowsProgram(folder.path());
    wine = std::make_unique<test::WinePrefix>(folder.path() / "prefix", xvfb->display());
  }

  std::unique_ptr<test::Subprocess> start(const std::vector<std::string>& arguments) {
    return wine->start(program, arguments);
  }

  // Changes a colour of the desktop's scheme for the programs started from
  // now on (each reads the scheme when it starts).
  void setSchemeColour(const std::string& name, const std::string& value) {
    ASSERT_EQ(wine->run({"reg", "add", "HKCU\\Control Panel\\Colors", "/v", name, "/t", "REG_SZ", "/d", value,
                         "/f"})
                  .exitCode,
              0);
  }

  void addPicture(const std::string& name, int width, int height, Pixel colour) {
    test::writeSolidPicture((folder.path() / "images" / name).string(), width, height, colour);
  }

  Image displayArea() { return test::crop(probe->screenshot(), 0, 0, kWindowWidth, kWindowHeight); }
  Pixel displayCentre() { return probe->screenshot().at(kWindowWidth / 2, kWindowHeight / 2); }

  // The colours the window's centre went through from `first`, which was
  // seen last, until `count` were seen or `timeout` passed.
  std::vector<Pixel> colourTurns(Pixel first, std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<Pixel> turns{first};
    test::waitFor(
        [&] {
          const Pixel shown = displayCentre();
          if (shown != turns.back()) turns.push_back(shown);
          return turns.size() >= count;
        },
        timeout, 20ms);
    return turns;
  }

  // The display window once start-up has closed the splash.
  std::optional<test::XWindowId> awaitDisplayWindow(test::Subprocess& run) {
    return ProgramOnScreen::awaitDisplayWindow(run, 60s, 30s);
  }

  test::FeedServer server;
  std::filesystem::path program;
  std::unique_ptr<test::WinePrefix> wine;
};

TEST_F(WineProgram, SplashIsCentredAsDrawnWithTheBusyPointerOverIt) {
  // The display window goes to slot 1, beyond the screen, and the answer
  // comes after 8 s: the splash stays up, uncovered.
  server.setAnswer("OK\n5\n3\n");
  auto run = start({"7", "1", server.base() + "/slow/8000"});
  const auto window = probe->waitForWindow(kSplashTitle, 60s);
  ASSERT_TRUE(window) << run->stderrText();
  const Image drawn = splashWithoutLabels();
  std::optional<int> left;
  ASSERT_TRUE(test::waitFor(
      [&] {
        const Image screen = probe->screenshot();
        for (const int candidate : {751, 752}) {
          if (showsSplash(test::crop(screen, candidate, kSplashTop, kSplashWidth, kSplashHeight), drawn)) {
            left = candidate;
            return true;
          }
        }
        return false;
      },
      10s))
      << "the splash never showed as drawn\n"
      << run->stderrText();
  EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{*left, kSplashTop, kSplashWidth, kSplashHeight}));

  const auto visible = [](const std::vector<std::uint32_t>& cursor) {
    return std::any_of(cursor.begin(), cursor.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
  };
  probe->warpPointer(100, 100);
  const auto elsewhere = probe->cursorPixels();
  probe->warpPointer(*left + 300, kSplashTop + 150);
  std::vector<std::uint32_t> over;
  EXPECT_TRUE(test::waitFor(
      [&] {
        over = probe->cursorPixels();
        return visible(over) && over != elsewhere;
      },
      5s))
      << "over the splash the pointer is not the busy one";
}

TEST_F(WineProgram, DisplayWindowHasItsPlaceSizeAndTitleAndAsksForTheExactUrl) {
  server.setAnswer("NO\n");
  auto run = start({"12", "0", server.base()});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  EXPECT_EQ(probe->geometry(*window), (test::WindowGeometry{0, 0, kWindowWidth, kWindowHeight}));
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kBlack); }, 10s));
  // Beyond the window the bare screen.
  const Image screen = probe->screenshot();
  EXPECT_EQ(screen.at(kWindowWidth, 0), kBareScreen);
  EXPECT_EQ(screen.at(0, kWindowHeight), kBareScreen);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\n')),
            "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=12 HTTP/1.1");

  // Every pixel of the pointer over the display window is transparent.
  probe->warpPointer(kWindowWidth / 2, kWindowHeight / 2);
  EXPECT_TRUE(test::waitFor(
      [&] {
        const auto cursor = probe->cursorPixels();
        return std::all_of(cursor.begin(), cursor.end(), [](std::uint32_t p) { return (p >> 24) == 0; });
      },
      5s))
      << "the pointer is visible over the display window";
  EXPECT_TRUE(run->running());
}

TEST_F(WineProgram, PicturesRotateWithEachNewOneSlidingDownFromTheTop) {
  const Image red(kWindowWidth, kWindowHeight, kRed);
  const Image blue(kWindowWidth, kWindowHeight, kBlue);
  addPicture("1-red.bmp", kWindowWidth, kWindowHeight, kRed);
  addPicture("2-blue.bmp", kWindowWidth, kWindowHeight, kBlue);
  // Speed 0: 350 frames a slide; a picture a second.
  server.setAnswer("OK\n0\n1\n");
  auto run = start({"12", "0", server.base()});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  ASSERT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kRed); }, 20s)) << run->stderrText();

  std::optional<int> offset;
  ASSERT_TRUE(test::waitFor(
      [&] {
        const Image frame = displayArea();
        offset = test::slideOffset(frame, red, blue);
        if (!offset) offset = test::slideOffset(frame, blue, red);
        return offset.has_value();
      },
      20s, 0ms))
      << "no frame in the middle of a slide";
  EXPECT_GT(*offset, 0);
  EXPECT_LT(*offset, kWindowHeight);
  // Each slide ends with the whole picture in place.
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kBlue); }, 10s));
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kRed); }, 10s));
}

// The program's own decoders, not the codecs a Windows PC may or may not
// have: WebP shows under Wine, which has none, as PNG and GIF do.
TEST_F(WineProgram, WebpPngAndGifPicturesAreShown) {
  addPicture("1-red.bmp", kWindowWidth, kWindowHeight, kRed);
  addPicture("2-green.webp", kWindowWidth, kWindowHeight, kGreen);
  addPicture("3-blue.png", kWindowWidth, kWindowHeight, kBlue);
  addPicture("4-white.gif", kWindowWidth, kWindowHeight, kWhite);
  // Speed 12: each picture replaces the last at once; a picture a second.
  server.setAnswer("OK\n12\n1\n");
  auto run = start({"12", "0", server.base()});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  for (const Pixel colour : {kRed, kGreen, kBlue, kWhite}) {
    EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), colour); }, 20s))
        << std::hex << colour << std::dec << "\n"
        << run->stderrText();
  }
}

// Files that froze or flooded a screen, and valid ones within the limits
// that cost hundreds of megabytes when decoded without a bound: each gets
// a black turn, one journal line, and the rotation goes on.
TEST_F(WineProgram, HostilePicturesGiveBlackTurnsAndTheRotationGoesOn) {
  const std::string hostile[] = {
      std::string(TEST_DATA_DIR) + "/pictures/webp_with_svg_text.webp",
      std::string(TEST_DATA_DIR) + "/pictures/jpeg_704_scans.jpg",
      std::string(GENERATED_PICTURES_DIR) + "/jpeg_progressive_5800.jpg",
      std::string(GENERATED_PICTURES_DIR) + "/webp_lossless_65536_groups.webp",
      std::string(GENERATED_PICTURES_DIR) + "/webp_alpha_65536_groups.webp",
  };
  addPicture("1-red.bmp", kWindowWidth, kWindowHeight, kRed);
  int order = 2;
  for (const std::string& file : hostile) {
    std::filesystem::copy_file(
        file, folder.path() / "images" /
                  (std::to_string(order++) + "-" + std::filesystem::path(file).filename().string()));
  }
  addPicture(std::to_string(order) + "-green.bmp", kWindowWidth, kWindowHeight, kGreen);
  server.setAnswer("OK\n11\n1\n");
  auto run = start({"12", "0", server.base()});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  ASSERT_TRUE(test::waitFor([&] { return displayCentre() == kRed; }, 20s)) << run->stderrText();
  EXPECT_EQ(colourTurns(kRed, 4, 20s), (std::vector<Pixel>{kRed, kBlack, kGreen, kRed})) << run->stderrText();
  const std::string journal = run->stderrText();
  for (const std::string& file : hostile) {
    EXPECT_NE(journal.find(std::filesystem::path(file).filename().string() + "\" cannot be shown"),
              std::string::npos)
        << journal;
  }
}

TEST_F(WineProgram, SmallPictureIsFramedInTheFirstBackgroundThenInBlackAfterARefusal) {
  constexpr int kWidth = 200;
  constexpr int kHeight = 100;
  addPicture("small.bmp", kWidth, kHeight, kGreen);
  server.setAnswer("OK\n11\n1\n");
  setSchemeColour("TitleText", kCaptionTextValue);
  auto run = start({"12", "0", server.base()});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  const auto framedIn = [&](Pixel around) {
    const Image shown = displayArea();
    Image expected(kWindowWidth, kWindowHeight, around);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) expected.set(x, y, kGreen);
    }
    return shown == expected;
  };
  ASSERT_TRUE(test::waitFor([&] { return framedIn(kCaptionText); }, 20s))
      << "the picture is not framed in the caption-text colour\n"
      << run->stderrText();

  // The refresh 30 s after load is refused: black until the next change,
  // and black around the picture from then on.
  server.setAnswer("NO\n");
  ASSERT_TRUE(test::waitFor([&] { return server.requests().size() >= 2; }, 45s)) << "no refresh";
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kBlack); }, 5s, 0ms))
      << "the refusal did not turn the window black";
  EXPECT_TRUE(test::waitFor([&] { return framedIn(kBlack); }, 5s)) << "the picture is not framed in black";
}

TEST_F(WineProgram, HiddenFileGivesABlackTurn) {
  addPicture("1-red.bmp", kWindowWidth, kWindowHeight, kRed);
  addPicture("2-blue.bmp", kWindowWidth, kWindowHeight, kBlue);
  addPicture("3-green.bmp", kWindowWidth, kWindowHeight, kGreen);
  test::setHiddenAttribute(folder.path() / "images" / "2-blue.bmp");
  server.setAnswer("OK\n11\n1\n");
  auto run = start({"12", "0", server.base()});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  ASSERT_TRUE(test::waitFor([&] { return displayCentre() == kRed; }, 20s)) << run->stderrText();

  // Listed, so it has its turn; hidden, so the turn is black.
  EXPECT_EQ(colourTurns(kRed, 4, 10s), (std::vector<Pixel>{kRed, kBlack, kGreen, kRed}));
}

// The package's images folder is a link; Wine shows a link to a folder as
// a reparse point, and the pictures in it are shown through it. (A link to
// a file Wine shows as the file itself, and makes no reparse point of a
// file, so the refusal of an entry that is one is not seen here.)
TEST_F(WineProgram, ImagesFolderThatIsALinkIsShownThrough) {
  const std::filesystem::path shared = folder.path() / "shared-images";
  std::filesystem::create_directory(shared);
  test::writeSolidPicture((shared / "1-red.bmp").string(), kWindowWidth, kWindowHeight, kRed);
  test::writeSolidPicture((shared / "2-green.bmp").string(), kWindowWidth, kWindowHeight, kGreen);
  std::filesystem::remove(folder.path() / "images");
  std::filesystem::create_directory_symlink(shared, folder.path() / "images");
  server.setAnswer("OK\n11\n1\n");
  auto run = start({"12", "0", server.base()});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  ASSERT_TRUE(test::waitFor([&] { return displayCentre() == kRed; }, 20s)) << run->stderrText();
  EXPECT_EQ(colourTurns(kRed, 3, 10s), (std::vector<Pixel>{kRed, kGreen, kRed}));
}

class WineScreenSlot : public WineProgram, public testing::WithParamInterface<int> {};

TEST_P(WineScreenSlot, OffThePrimaryScreenShowsNothingOnIt) {
  auto run = start({"12", std::to_string(GetParam()), kRefusingServer});
  // Wine maps no X window for a window wholly off the screen: the display
  // window exists unmapped, and the splash closes once the refresh is done.
  ASSERT_TRUE(test::waitFor([&] { return probe->windowExists(kDisplayTitle); }, 60s)) << run->stderrText();
  ASSERT_TRUE(test::waitFor([&] { return !probe->windowExists(kSplashTitle); }, 30s)) << run->stderrText();
  EXPECT_FALSE(probe->findWindow(kDisplayTitle).has_value());
  EXPECT_TRUE(test::uniform(probe->screenshot(), kBareScreen));
  EXPECT_TRUE(run->running());
}

// Slot 34 lies beyond what a window position holds in 16 bits (X11's): it
// too shows nothing, rather than wrapping round onto the screen.
INSTANTIATE_TEST_SUITE_P(Slots, WineScreenSlot, testing::Values(1, -1, 34), [](const auto& test) {
  return test.param < 0 ? "Minus" + std::to_string(-test.param) : std::to_string(test.param);
});

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const ArgumentCase& argumentCase, std::ostream* out) { *out << argumentCase.name; }

class WineArgumentMessage : public WineProgram, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(WineArgumentMessage, IsAStopBoxCaptionedWithTheTitleOverTheSplash) {
  auto run = start(GetParam().arguments);
  const auto started = std::chrono::steady_clock::now();
  // The busy pointer over a corner of the splash that the box leaves bare,
  // as it is during the pause.
  const auto splash = probe->waitForWindow(kSplashTitle, 60s);
  ASSERT_TRUE(splash) << run->stderrText();
  const test::WindowGeometry splashPlace = probe->geometry(*splash);
  probe->warpPointer(splashPlace.x + 12, splashPlace.y + 12);
  std::vector<std::uint32_t> busy;
  ASSERT_TRUE(test::waitFor(
      [&] {
        busy = probe->cursorPixels();
        return std::any_of(busy.begin(), busy.end(), [](std::uint32_t p) { return (p >> 24) != 0; }) &&
               !probe->windowExists(kApplicationTitle);
      },
      5s));
  const auto box = probe->waitForWindow(kApplicationTitle, 60s);
  ASSERT_TRUE(box) << "no message box\n" << run->stderrText();
  // Moved over the disabled splash, it stays the busy pointer.
  probe->warpPointer(splashPlace.x + 20, splashPlace.y + 14);
  EXPECT_TRUE(test::waitFor([&] { return probe->cursorPixels() == busy; }, 5s))
      << "the pointer over the splash changed while the box is up";
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "the box came before the splash's pause";
  EXPECT_TRUE(probe->findWindow(kSplashTitle).has_value()) << "the splash is not up behind the box";
  EXPECT_FALSE(probe->windowExists(kDisplayTitle));

  // The stop icon: red on the box.
  const test::WindowGeometry place = probe->geometry(*box);
  bool red = false;
  ASSERT_TRUE(test::waitFor(
      [&] {
        const Image shown = test::crop(probe->screenshot(), place.x, place.y, place.width, place.height);
        for (int y = 0; y < shown.height() && !red; ++y) {
          for (int x = 0; x < shown.width() && !red; ++x) {
            const Pixel p = shown.at(x, y);
            red = (p >> 16) > 180 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
          }
        }
        return red;
      },
      5s))
      << "no stop icon on the box";

  test::SubprocessOptions options;
  options.env = {{"DISPLAY", xvfb->display()}};
  test::Subprocess key({"xdotool", "key", "--window", std::to_string(*box), "Return"}, options);
  key.waitExit(10s);
  EXPECT_EQ(run->waitExit(10s), 2) << run->stderrText();
  EXPECT_FALSE(probe->windowExists(kDisplayTitle));
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, WineArgumentMessage,
                         testing::Values(ArgumentCase{"None", {}}, ArgumentCase{"OneToken", {"12"}},
                                         ArgumentCase{"FourTokens", {"12", "0", "x", "y"}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WineProgram, SecondStartEndsAtOnceAndRaisesTheRunningDisplayWindow) {
  auto first = start({"12", "0", kRefusingServer});
  const auto window = awaitDisplayWindow(*first);
  ASSERT_TRUE(window);
  const test::XWindowId displayTop = probe->topLevelOf(*window);
  ASSERT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kBlack); }, 10s));

  const test::XWindowId cover = probe->createWindow(0, 0, kWindowWidth, kWindowHeight, kRed);
  ASSERT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kRed); }, 5s));

  auto second = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(endsWithoutItsSplash(*second, 30s));

  EXPECT_TRUE(test::waitFor([&] { return stackedAbove(displayTop, cover); }, 5s))
      << "the display window stayed below the cover";
  EXPECT_TRUE(test::waitFor([&] { return test::uniform(displayArea(), kBlack); }, 5s))
      << "the raised window does not show its back image";
  EXPECT_TRUE(first->running());
}

TEST_F(WineProgram, ClosingItsWindowsFromOutsideEndsTheProgram) {
  auto run = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(awaitDisplayWindow(*run));
  // taskkill without /F posts WM_CLOSE to the program's windows.
  EXPECT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(run->waitExit(20s), 0) << run->stderrText();
  EXPECT_TRUE(test::waitFor([&] { return !probe->windowExists(kDisplayTitle); }, 10s));
}

TEST_F(WineProgram, WindowManagerCloseEndsALongSlideBetweenFrames) {
  addPicture("1-red.bmp", kWindowWidth, kWindowHeight, kRed);
  addPicture("2-blue.bmp", kWindowWidth, kWindowHeight, kBlue);
  // Speed -1080: 32750 frames, a slide of many seconds.
  server.setAnswer("OK\n-1080\n1\n");
  auto run = start({"12", "0", server.base()});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  ASSERT_TRUE(test::waitFor([&] { return probe->screenshot().at(0, 0) == kBlue; }, 20s))
      << "the slide did not begin\n"
      << run->stderrText();
  ASSERT_NE(displayCentre(), kBlue) << "the slide ended before the close";
  probe->requestClose(*window);
  EXPECT_EQ(run->waitExit(5s), 0) << run->stderrText();
}

TEST_F(WineProgram, JournalLinesShowWindowsPathsAsTheyAre) {
  std::filesystem::remove_all(folder.path() / "images");
  server.setAnswer("OK\n5\n3\n");
  auto run = start({"12", "0", server.base()});
  const std::string failed = "refresh failed: the images folder: ";
  std::string line;
  ASSERT_TRUE(test::waitFor(
      [&] {
        const std::string text = run->stderrText();
        const auto at = text.find(failed);
        if (at == std::string::npos) return false;
        line = text.substr(at, text.find('\n', at) - at);
        return true;
      },
      60s))
      << run->stderrText();
  EXPECT_NE(line.find("Z:\\"), std::string::npos) << line;
  EXPECT_NE(line.find("\\images"), std::string::npos) << line;
  EXPECT_EQ(line.find("\\x"), std::string::npos) << line;
}

TEST_F(WineProgram, ClosingItsWindowsWhileTheErrorReportIsUpEndsWithZero) {
  // The first token fails once the display window is up.
  auto run = start({"x", "0", server.base()});
  ASSERT_TRUE(probe->waitForWindow(kApplicationTitle, 60s)) << "no error report\n" << run->stderrText();
  EXPECT_TRUE(probe->windowExists(kDisplayTitle));
  EXPECT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(run->waitExit(20s), 0) << run->stderrText();
  EXPECT_TRUE(server.requests().empty());
}

// Wine keeps the window of a program whose X window is destroyed from
// outside, and tells it nothing: the program lived on with no window.
TEST_F(WineProgram, DestroyingItsWindowFromOutsideEndsItAsAClose) {
  auto run = start({"12", "0", kRefusingServer});
  const auto window = awaitDisplayWindow(*run);
  ASSERT_TRUE(window);
  probe->destroyWindow(*window);
  EXPECT_EQ(run->waitExit(20s), 0) << run->stderrText();
  EXPECT_NE(run->stderrText().find("stop: the window was closed from outside"), std::string::npos)
      << run->stderrText();
}

// WinHTTP under Wine crashed the program (exit 5) on a connection reset in
// the middle of the answer's head.
TEST_F(WineProgram, ServerThatResetsTheConnectionInTheHeadGivesAFailedRefresh) {
  auto run = start({"12", "0", server.base() + "/reset-in-head"});
  ASSERT_TRUE(awaitDisplayWindow(*run)) << run->stderrText();
  EXPECT_TRUE(test::waitFor(
      [&] {
        // wineserver clears the reset before the program reads: under Wine
        // it reads as a clean close.
        return run->stderrText().find("refresh failed: the answer is empty") != std::string::npos;
      },
      30s))
      << run->stderrText();
  EXPECT_TRUE(test::uniform(displayArea(), kBlack));
  EXPECT_TRUE(run->running()) << run->stderrText();
  EXPECT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(run->waitExit(20s), 0) << run->stderrText();
}

// Run by tests/with_a_resolver_that_never_answers.sh (a test of its own):
// the first request's look-up never ends, and the stop does not wait for it.
TEST_F(WineProgram, CloseDuringALookUpThatNeverEndsEndsTheProgramAtOnce) {
  if (!test::resolverNeverAnswers()) GTEST_SKIP() << "runs where no name look-up ends";
  auto run = start({"12", "0", test::kNeverAnsweringBase});
  ASSERT_TRUE(probe->waitForWindow(kSplashTitle, 60s)) << run->stderrText();
  // Past the splash's own 2 s: it stays for the answer that does not come.
  EXPECT_FALSE(test::waitFor([&] { return !run->running(); }, 3s));
  EXPECT_TRUE(probe->windowExists(kSplashTitle));
  EXPECT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(run->waitExit(3s), 0) << run->stderrText();
}

// Another program of the session that holds the instance's names: the
// mutex alone (every start showed an error box for ever), or the mutex and
// a window of our loop's class and title that answers nothing (every start
// ended at once, silently).
class WineInstanceSquatter : public WineProgram,
                             public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(WineInstanceSquatter, DoesNotKeepTheProgramFromRunningOrFromStayingAlone) {
  if (const std::string reason = test::wineUnavailableReason(test::kWindowsSquatterVariable);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  auto squatter = wine->start(test::namedBuild(test::kWindowsSquatterVariable), GetParam());
  ASSERT_TRUE(test::waitFor([&] { return squatter->stdoutText().find("ready") != std::string::npos; }, 30s))
      << squatter->stderrText();

  auto first = start({"12", "0", kRefusingServer});
  ASSERT_TRUE(awaitDisplayWindow(*first)) << first->stderrText();
  EXPECT_FALSE(probe->windowExists(kApplicationTitle)) << "a message box is up";

  // The program that runs is the running instance for the next start.
  auto second = start({"12", "0", kRefusingServer});
  EXPECT_TRUE(endsWithoutItsSplash(*second, 30s)) << second->stderrText();
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(squatter->running());
}

INSTANTIATE_TEST_SUITE_P(Holds, WineInstanceSquatter,
                         testing::Values(std::vector<std::string>{"mutex"},
                                         std::vector<std::string>{"mutex", "window"}),
                         [](const auto& test) {
                           return test.param.size() == 1 ? "Mutex" : "MutexAndWindow";
                         });

// WinHTTP under Wine read the body on the user-interface thread and blocked
// there until the bytes asked for came: a close was ignored until then.
TEST_F(WineProgram, CloseDuringABodyThatComesByteByByteEndsTheProgramAtOnce) {
  auto run = start({"12", "0", server.base() + "/drip/1000"});
  ASSERT_TRUE(probe->waitForWindow(kDisplayTitle, 60s)) << run->stderrText();
  // Well inside the first refresh, which the server makes last 200 s.
  ASSERT_TRUE(test::waitFor([&] { return server.requests().size() == 1; }, 30s));
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(wine->run({"taskkill", "/im", "ruvuzavizer.exe"}).exitCode, 0);
  EXPECT_EQ(run->waitExit(10s), 0) << run->stderrText();
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 3s);
  EXPECT_NE(run->stderrText().find("stop: the window was closed from outside"), std::string::npos)
      << run->stderrText();
}

}  // namespace
}  // namespace rvz
