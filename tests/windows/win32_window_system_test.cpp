// The window system on a real screen: run by the Wine tests on a virtual
// display of their own (the screen's pixels read back through the screen's
// device context); skipped without a display.
#include "platform/windows/win32_window_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pixels/rect_copy.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_gdi.h"
#include "platform/windows/win32_window.h"
#include "wait_for.h"
#include "window_system_cases.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// findMessageBox looks for this same text as the box's caption, so the two must be changed
// together.
constexpr char kTitle[] = "Win32WindowSystem test";

// What the screen shows in `area`, as the system composes it.
Image screenPixels(Rect area) {
  // The pixels are copied into a bitmap whose memory can be read directly.
  const Win32DibSection copy(area.width, area.height);
  HDC screen = GetDC(nullptr);
  BitBlt(copy.dc(), 0, 0, area.width, area.height, screen, area.x, area.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  // GDI may hold drawing calls back in a batch; flushing makes sure that the copy is complete
  // before its memory is read.
  GdiFlush();
  Image image(area.width, area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // Rows lie one after another without gaps: in an area 320 wide, pixel (5, 2) is at 2 * 320 +
      // 5 = 645. The mask clears the top byte, which carries no colour.
      image.set(x, y,
                copy.bits()[static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width) +
                            static_cast<std::size_t>(x)] &
                    0x00FFFFFFu);
    }
  }
  return image;
}

// A picture that tells its rows and columns apart.
Image pattern(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The red value wraps at 256: column 37 gives 259, stored as 3. Since 7 is odd, it repeats
      // only after 256 columns, so a shifted picture shows. Green keeps its rows apart up to 51
      // before it wraps.
      image.set(x, y, rgb(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), 200));
    }
  }
  return image;
}

// Casting a reference throws if the window is of another type, so a wrong window cannot yield a
// null handle.
HWND handleOf(Window& window) { return dynamic_cast<Win32Window&>(window).handle(); }

// #32770 is the system's class for dialogs, message boxes included. Together with the caption it
// tells the box from the test's own windows, which have another title.
HWND findMessageBox() { return FindWindowW(L"#32770", L"Win32WindowSystem test"); }

// The contract both window systems keep, on the screen of its own.
class Win32Rig : public test::WindowSystemRig {
 public:
  Win32Rig() : loop_(L"Win32WindowSystem contract loop"), windows_(loop_, kTitle) {}

  WindowSystem& windows() override { return windows_; }
  Size screenSize() override {
    HDC screen = GetDC(nullptr);
    const Size size{GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)};
    ReleaseDC(nullptr, screen);
    return size;
  }
  Image screen(Rect area) override { return screenPixels(area); }
  void deliverPending() override { loop_.deliverPending(); }

 private:
  // The window system is built on the loop, so the loop must come first here and be destroyed
  // last.
  Win32EventLoop loop_;
  Win32WindowSystem windows_;
};

using test::WindowSystemCase;
INSTANTIATE_TEST_SUITE_P(Win32, WindowSystemCase,
                         testing::Values(test::WindowSystemMaker{
                             "Gdi",
                             [](std::string& skipReason) -> std::unique_ptr<test::WindowSystemRig> {
                               // Without the variable the maker returns no rig and leaves the
                               // reason, so the shared cases can skip themselves.
                               const char* own = std::getenv("RUVUZAVIZER_OWN_SCREEN");
                               if (own != nullptr && std::string(own) == "1")
                                 return std::make_unique<Win32Rig>();
                               skipReason = "no screen of their own";
                               return nullptr;
                             }}),
                         test::windowSystemName);

class Win32WindowSystemOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    // These read the whole screen back, so they need one of their own: the
    // Linux-hosted test that runs them on a virtual display says so (Wine
    // hands the Unix environment on).
    const char* own = std::getenv("RUVUZAVIZER_OWN_SCREEN");
    // A skip in SetUp keeps the test's body from running, so no test meets the null loop and
    // windows.
    if (own == nullptr || std::string(own) != "1") GTEST_SKIP() << "no screen of their own";
    loop = std::make_unique<Win32EventLoop>(L"Win32WindowSystem test loop");
    windows = std::make_unique<Win32WindowSystem>(*loop, kTitle);
  }

  std::unique_ptr<Window> show(Rect place, Pixel background) {
    WindowSpec spec;
    spec.title = "Win32WindowSystem window";
    spec.place = place;
    spec.background = background;
    return windows->showWindow(spec);
  }

  // Lets the system deliver what is pending for a moment.
  void settle() {
    // The condition is never true, so the loop handles messages until the 100 ms are over.
    loop->waitUntil([] { return false; }, loop->now() + 100ms);
  }

  // Declared before the window system that refers to it, so that it is destroyed after it.
  std::unique_ptr<Win32EventLoop> loop;
  std::unique_ptr<Win32WindowSystem> windows;
};

struct ColourCase {
  const char* name;
  SystemColour colour;
  int index;
};

void PrintTo(const ColourCase& colourCase, std::ostream* out) { *out << colourCase.name; }

class Win32SystemColour : public Win32WindowSystemOnScreen, public testing::WithParamInterface<ColourCase> {};

TEST_P(Win32SystemColour, FollowsTheDesktopsScheme) {
  const int index = GetParam().index;
  const COLORREF before = GetSysColor(index);
  // Red, green and blue told apart, so a swapped byte order shows.
  const COLORREF changed = RGB(10, 120, 230);
  // This changes the colour for the whole desktop, not just this process. The check that follows
  // is an EXPECT, so even if it fails the old colour is put back.
  ASSERT_NE(SetSysColors(1, &index, &changed), FALSE);
  // A COLORREF keeps red in its lowest byte: these values make 0x00E6780A. Passing the bytes on
  // unchanged would swap red and blue.
  EXPECT_EQ(windows->systemColour(GetParam().colour), rgb(10, 120, 230));
  SetSysColors(1, &index, &before);
  EXPECT_EQ(windows->systemColour(GetParam().colour), fromColorref(before));
}

INSTANTIATE_TEST_SUITE_P(Scheme, Win32SystemColour,
                         testing::Values(ColourCase{"ButtonText", SystemColour::ButtonText, COLOR_BTNTEXT},
                                         ColourCase{"WindowText", SystemColour::WindowText, COLOR_WINDOWTEXT},
                                         ColourCase{"ActiveCaptionText", SystemColour::ActiveCaptionText,
                                                    COLOR_CAPTIONTEXT}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Win32WindowSystemOnScreen, ShownWindowIsAtItsPlaceInItsBackgroundOnReturn) {
  constexpr Rect kPlace{100, 50, 300, 200};
  const auto window = show(kPlace, rgb(10, 20, 30));
  RECT bounds{};
  GetWindowRect(handleOf(*window), &bounds);
  // The right and bottom edges of a RECT lie just outside it, so 400 - 100 gives the width of 300.
  EXPECT_EQ((Rect{bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top}), kPlace);
  // The client area equals the whole window, so there is no border or caption.
  EXPECT_EQ(window->clientSize(), (Size{300, 200}));
  EXPECT_EQ(screenPixels(kPlace), Image(300, 200, rgb(10, 20, 30)));
}

TEST_F(Win32WindowSystemOnScreen, PlaceBeyondWhatAPositionHoldsIsCutOffThere) {
  // Screen slot 34 of 1920 pixels: wrapped round in 16 bits it would be -256.
  const auto window = show({34 * 1920, 0, 960, 540}, kBlack);
  RECT bounds{};
  GetWindowRect(handleOf(*window), &bounds);
  // 34 * 1920 is 65280, more than a signed 16-bit position can hold. The left edge stops at 32767
  // and the width is not touched.
  EXPECT_EQ(bounds.left, 32767);
  EXPECT_EQ(bounds.right - bounds.left, 960);
}

TEST_F(Win32WindowSystemOnScreen, PresentPutsTheWholeBackImageOnScreenBeforeReturning) {
  constexpr Rect kPlace{40, 30, 320, 240};
  const auto window = show(kPlace, kBlack);
  const Image picture = pattern(320, 240);
  window->bitBlt(0, 0, 320, 240, *window->upload(picture));
  // Messages waiting, as during a slide, must not hold the frame back.
  for (int i = 0; i < 20; ++i) PostMessageW(handleOf(*window), WM_NULL, 0, 0);
  window->present();
  // The loop is not run between present and this reading, so the pixels must have been put on
  // screen by present itself.
  EXPECT_EQ(screenPixels(kPlace), picture);
}

TEST_F(Win32WindowSystemOnScreen, RepaintShowsTheBackImage) {
  constexpr Rect kPlace{40, 30, 320, 240};
  const auto window = show(kPlace, kBlack);
  const Image picture = pattern(320, 240);
  window->bitBlt(0, 0, 320, 240, *window->upload(picture));
  // Not presented: a repaint for any other reason shows it all the same.
  InvalidateRect(handleOf(*window), nullptr, FALSE);
  // Invalidating only marks the window; the paint message comes when the loop fetches messages, so
  // each try delivers what is pending first.
  EXPECT_TRUE(test::waitFor(
      [&] {
        loop->deliverPending();
        return screenPixels(kPlace) == picture;
      },
      5s));
}

TEST_F(Win32WindowSystemOnScreen, FrameOfTwoPicturesIsShownAndRepaintedAsIs) {
  constexpr Rect kPlace{40, 30, 320, 240};
  const auto window = show(kPlace, kBlack);
  Image expected = pattern(320, 240);
  window->bitBlt(0, 0, 320, 240, *window->upload(expected));
  window->present();
  // A frame of a slide whose new picture stands right of the left edge and
  // has gone once the frame is shown.
  const Image next(320, 240, rgb(0, 200, 0));
  // At (100, -150) the new picture covers columns 100 to 319 and rows 0 to 89 of the window; its
  // own first 150 rows fall above the top edge. The uploaded copy is a temporary and is gone after
  // this statement.
  window->bitBlt(100, -150, 320, 240, *window->upload(next));
  // The same placement is made in plain memory, as the picture to compare with.
  copyRect(expected.row(0), expected.size(), 100, -150, 320, 240, next);
  window->present();
  EXPECT_EQ(screenPixels(kPlace), expected);

  // Repaints of a part across both pictures, then of all, over pixels
  // drawn past the back image.
  const HWND handle = handleOf(*window);
  // The first part crosses both edges of the new picture, column 100 and row 90, so its repaint
  // needs pixels from both pictures.
  for (const RECT part : {RECT{20, 60, 220, 160}, RECT{0, 0, 320, 240}}) {
    HDC dc = GetDC(handle);
    // Painted white straight onto the window, so that a repaint that does nothing cannot pass.
    PatBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, WHITENESS);
    ReleaseDC(handle, dc);
    GdiFlush();
    InvalidateRect(handle, &part, FALSE);
    EXPECT_TRUE(test::waitFor(
        [&] {
          loop->deliverPending();
          return screenPixels(kPlace) == expected;
        },
        5s));
  }
}

TEST_F(Win32WindowSystemOnScreen, ClosingFromOutsideAsksTheProgramToEndAndKeepsTheWindow) {
  const auto window = show({0, 0, 100, 100}, kBlack);
  PostMessageW(handleOf(*window), WM_CLOSE, 0, 0);
  loop->waitUntil([] { return false; }, loop->now() + 5s);
  EXPECT_TRUE(loop->quitRequested());
  EXPECT_EQ(loop->quitReason(), QuitReason::ClosedFromOutside);
  // The system's default answer to WM_CLOSE destroys the window; here it has to survive until its
  // owner lets it go.
  EXPECT_NE(IsWindow(handleOf(*window)), FALSE);
}

TEST_F(Win32WindowSystemOnScreen, EndOfTheSessionAsksTheProgramToEnd) {
  const auto window = show({0, 0, 100, 100}, kBlack);
  // Sent, not posted: the window belongs to this thread, so its procedure has run by the time the
  // call returns and the loop need not be run. TRUE says that the session really is ending.
  SendMessageW(handleOf(*window), WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(loop->quitRequested());
  EXPECT_EQ(loop->quitReason(), QuitReason::TerminationRequest);
}

TEST_F(Win32WindowSystemOnScreen, InvisiblePointerIsAFullyTransparent32By32CursorWithItsHotSpot) {
  const auto window = show({0, 0, 200, 200}, kBlack);
  // The pointer has to be over the window, since the system shows a window's cursor only there.
  SetCursorPos(100, 100);
  window->setPointer(Pointer::Invisible);
  CURSORINFO cursor{};
  cursor.cbSize = sizeof cursor;
  ASSERT_TRUE(test::waitFor(
      [&] {
        loop->deliverPending();
        // Waits until the shown cursor is neither missing nor the standard arrow; what it then is
        // gets checked below.
        return GetCursorInfo(&cursor) != FALSE && cursor.hCursor != nullptr &&
               cursor.hCursor != LoadCursorW(nullptr, IDC_ARROW);
      },
      5s));
  ICONINFO icon{};
  ASSERT_NE(GetIconInfo(cursor.hCursor, &icon), FALSE);
  EXPECT_EQ(icon.xHotspot, 10u);
  EXPECT_EQ(icon.yHotspot, 9u);
  // A monochrome cursor: one bitmap, the AND mask above the XOR mask.
  ASSERT_EQ(icon.hbmColor, nullptr);
  BITMAP mask{};
  GetObjectW(icon.hbmMask, sizeof mask, &mask);
  EXPECT_EQ(mask.bmWidth, 32);
  EXPECT_EQ(mask.bmHeight, 64);
  // A row of 32 one-bit pixels takes 4 bytes, so the 64 rows make 256 bytes: 128 of AND mask and
  // 128 of XOR mask.
  std::vector<BYTE> bits(static_cast<std::size_t>(mask.bmWidthBytes) * 64);
  ASSERT_EQ(GetBitmapBits(icon.hbmMask, static_cast<LONG>(bits.size()), bits.data()),
            static_cast<LONG>(bits.size()));
  const std::size_t half = bits.size() / 2;
  // Ones in the AND mask keep the screen's pixel and zeros in the XOR mask leave it unchanged,
  // which makes every pixel transparent.
  for (std::size_t i = 0; i < half; ++i) ASSERT_EQ(bits[i], 0xFF) << "AND mask byte " << i;
  for (std::size_t i = half; i < bits.size(); ++i) ASSERT_EQ(bits[i], 0x00) << "XOR mask byte " << i;
  // GetIconInfo hands out copies of the bitmaps, which the caller must delete.
  DeleteObject(icon.hbmMask);
}

TEST_F(Win32WindowSystemOnScreen, WindowIconsAreTheImagesGivenBySize) {
  WindowSpec spec;
  spec.title = "Win32WindowSystem window";
  spec.place = {0, 0, 100, 100};
  // The large icon comes first, so taking the images by their order would give the wrong one for
  // the small size.
  spec.icons = {Image(32, 32, rgb(0, 0, 255)), Image(16, 16, rgb(255, 0, 0))};
  const auto window = windows->showWindow(spec);
  const auto iconSide = [&](WPARAM which) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(handleOf(*window), WM_GETICON, which, 0));
    ICONINFO info{};
    // A missing icon counts as width 0, which matches neither expected size.
    if (icon == nullptr || GetIconInfo(icon, &info) == FALSE) return 0;
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return static_cast<int>(colour.bmWidth);
  };
  EXPECT_EQ(iconSide(ICON_SMALL), 16);
  EXPECT_EQ(iconSide(ICON_BIG), 32);
}

TEST_F(Win32WindowSystemOnScreen, RaiseAndActivateBringWindowsToTheFront) {
  constexpr Rect kPlace{0, 0, 200, 200};
  // Both windows cover the same place, so the colour on screen tells which one is in front.
  const auto older = show(kPlace, rgb(255, 0, 0));
  const auto newer = show(kPlace, rgb(0, 0, 255));
  older->present();
  newer->present();
  settle();
  EXPECT_EQ(screenPixels(kPlace), Image(200, 200, rgb(0, 0, 255)));
  older->raise();
  settle();
  EXPECT_EQ(screenPixels(kPlace), Image(200, 200, rgb(255, 0, 0)));
  // A second start brings the newest window forward.
  windows->activate();
  settle();
  EXPECT_EQ(screenPixels(kPlace), Image(200, 200, rgb(0, 0, 255)));
}

TEST_F(Win32WindowSystemOnScreen, MessageBoxKeepsOtherWindowsRepaintingAndReturnsWhenDismissed) {
  constexpr Rect kPlace{0, 0, 320, 240};
  const auto window = show(kPlace, kBlack);
  // Fetched here so that the helper thread uses only the plain handle and not the window object.
  const HWND handle = handleOf(*window);
  const Image picture = pattern(320, 240);
  window->bitBlt(0, 0, 320, 240, *window->upload(picture));
  std::atomic<bool> repainted = false;
  // messageBox blocks this thread until the box is gone, so another thread must look for the box
  // and dismiss it. What it finds out goes into an atomic and is checked after the join.
  std::thread helper([&] {
    HWND box = nullptr;
    test::waitFor([&] { return (box = findMessageBox()) != nullptr; }, 10s);
    // Repainted by the box's own loop, from the back image.
    InvalidateRect(handle, nullptr, FALSE);
    repainted = test::waitFor([&] { return screenPixels(kPlace) == picture; }, 5s);
    // The command that the box's OK button sends, so the box ends as if it had been clicked.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  const auto started = std::chrono::steady_clock::now();
  windows->messageBox("The expected arguments have not been received!", std::nullopt);
  helper.join();
  EXPECT_TRUE(repainted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_FALSE(loop->quitRequested());
}

TEST_F(Win32WindowSystemOnScreen, RequestToEndClosesTheMessageBox) {
  const auto window = show({0, 0, 100, 100}, kBlack);
  const HWND handle = handleOf(*window);
  std::thread outside([&] {
    test::waitFor([] { return findMessageBox() != nullptr; }, 10s);
    // As taskkill does: the program's window is asked to close.
    PostMessageW(handle, WM_CLOSE, 0, 0);
  });
  const auto started = std::chrono::steady_clock::now();
  windows->messageBox("The expected arguments have not been received!", std::nullopt);
  outside.join();
  EXPECT_TRUE(loop->quitRequested());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(findMessageBox(), nullptr);
}

TEST_F(Win32WindowSystemOnScreen, MessageBoxWithALifetimeClosesByItselfAndNoTickRunsMeanwhile) {
  int ticks = 0;
  // At 50 ms, about thirty ticks would fall into the box's 1500 ms if timers ran on behind it.
  const Timer counting = loop->startTimer(50ms, [&] { ++ticks; });
  const auto started = std::chrono::steady_clock::now();
  windows->messageBox("Closes by itself", 1500ms);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(ticks, 0) << "a timer ticked behind the box";
  EXPECT_FALSE(loop->quitRequested());
  EXPECT_EQ(findMessageBox(), nullptr);
}

TEST_F(Win32WindowSystemOnScreen, WindowKeepsItsPointerWhileAMessageBoxDisablesIt) {
  // Clear of the box, which is centred on the screen.
  const auto window = show({0, 0, 200, 200}, kBlack);
  window->setPointer(Pointer::Busy);
  // The system's cursors are shared, so loading this one again gives the same handle and the two
  // can be compared directly.
  const HCURSOR busy = LoadCursorW(nullptr, IDC_WAIT);
  std::atomic<bool> disabled = false;
  std::atomic<bool> keptBusy = false;
  std::thread outside([&] {
    HWND box = nullptr;
    test::waitFor([&] { return (box = findMessageBox()) != nullptr; }, 10s);
    // Read only once the box is there, as it is the box that disables the window.
    disabled = IsWindowEnabled(handleOf(*window)) == FALSE;
    // The pointer moves over the disabled window, as a passer-by's mouse.
    SetCursorPos(90, 100);
    // A second move to another point, so that the pointer moves within the window even if it
    // already stood at the first.
    SetCursorPos(100, 100);
    CURSORINFO cursor{};
    cursor.cbSize = sizeof cursor;
    keptBusy = test::waitFor([&] { return GetCursorInfo(&cursor) != FALSE && cursor.hCursor == busy; }, 5s);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  windows->messageBox("The expected arguments have not been received!", std::nullopt);
  outside.join();
  EXPECT_TRUE(disabled) << "the box did not disable the window";
  EXPECT_TRUE(keptBusy) << "the pointer over the window is not the busy one";
}

TEST_F(Win32WindowSystemOnScreen, DisplayAndSystemAreKeptAwakeWhileAWindowIsOpen) {
  // A request without ES_CONTINUOUS changes nothing lasting and tells what
  // holds.
  const auto state = [] { return SetThreadExecutionState(ES_SYSTEM_REQUIRED); };
  constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
  {
    const auto first = show({0, 0, 100, 100}, kBlack);
    EXPECT_EQ(state() & kAwake, kAwake);
    {
      const auto second = show({0, 0, 100, 100}, kBlack);
      // The second window opens and closes while the first stays open; the request may be dropped
      // only with the last one.
      EXPECT_EQ(state() & kAwake, kAwake);
    }
    EXPECT_EQ(state() & kAwake, kAwake) << "one window closing let the screen sleep";
  }
  // ES_CONTINUOUS is left out of this check, since only the two requests must be gone.
  EXPECT_EQ(state() & (ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED), 0u);
}

TEST_F(Win32WindowSystemOnScreen, CloseOfTheBoxAndTheWindowTogetherIsAStop) {
  // As taskkill does: WM_CLOSE to every window of the program, here the box
  // first, so that the box ends with the window's close still queued.
  const auto window = show({0, 0, 100, 100}, kBlack);
  const HWND handle = handleOf(*window);
  std::thread outside([&] {
    HWND box = nullptr;
    test::waitFor([&] { return (box = findMessageBox()) != nullptr; }, 10s);
    // Both messages are posted from one thread, so they are queued in this order and the box's
    // close comes first.
    PostMessageW(box, WM_CLOSE, 0, 0);
    PostMessageW(handle, WM_CLOSE, 0, 0);
  });
  windows->messageBox("Type mismatch", std::nullopt);
  outside.join();
  // The window's close must still count once the box is gone, though messageBox may return before
  // it has been handled.
  EXPECT_TRUE(loop->stopRequested());
}

}  // namespace
}  // namespace rvz
