#include "platform/windows/win32_window_system.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/failures.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_unicode.h"
#include "platform/windows/win32_window.h"

namespace rvz {
namespace {

constexpr int kCursorSide = 32;
constexpr wchar_t kMessageBoxClass[] = L"#32770";

// What EnumThreadWindows hands the search for our message boxes.
struct BoxSearch {
  const std::wstring* caption;
  std::vector<HWND> found;
};

BOOL CALLBACK collectMessageBox(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<BoxSearch*>(lParam);
  std::array<wchar_t, 16> className{};
  GetClassNameW(window, className.data(), static_cast<int>(className.size()));
  if (std::wstring_view(className.data()) != kMessageBoxClass) return TRUE;
  const int length = GetWindowTextLengthW(window);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, caption.data(), length + 1);
  caption.resize(static_cast<std::size_t>(length));
  if (caption == *search->caption) search->found.push_back(window);
  return TRUE;
}

// The window system whose timed message box is up on this thread.
thread_local Win32WindowSystem* timedBoxOwner = nullptr;

}  // namespace

ScreenKeptAwake::ScreenKeptAwake() {
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}

ScreenKeptAwake::~ScreenKeptAwake() { SetThreadExecutionState(ES_CONTINUOUS); }

Pixel fromColorref(COLORREF colour) { return rgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)); }

// The class has no cursor: each window answers WM_SETCURSOR with its own.
Win32WindowSystem::Win32WindowSystem(Win32EventLoop& loop, const std::string& applicationTitle)
    : loop_(loop),
      applicationTitle_(toWide(applicationTitle)),
      windowClass_(kWindowClass, &Win32Window::windowProcedure) {
  // Every pixel transparent: the AND mask all ones keeps the screen, the XOR
  // mask all zeros changes nothing. Hot spot at (10, 9).
  std::array<BYTE, kCursorSide * kCursorSide / 8> andMask{};
  andMask.fill(0xFF);
  const std::array<BYTE, kCursorSide * kCursorSide / 8> xorMask{};
  invisibleCursor_ = UniqueCursor(CreateCursor(GetModuleHandleW(nullptr), 10, 9, kCursorSide, kCursorSide,
                                               andMask.data(), xorMask.data()));
  if (!invisibleCursor_) throw win32Failure("CreateCursor");

  loop_.onQuit([this] { closeMessageBoxes(); });
}

Win32WindowSystem::~Win32WindowSystem() { loop_.onQuit({}); }

// The desktop's coordinates have their origin at the primary monitor's
// top-left corner.
Rect Win32WindowSystem::primaryScreen() const {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) throw PlatformFailure("the primary screen's size is unknown");
  return {0, 0, width, height};
}

Pixel Win32WindowSystem::systemColour(SystemColour colour) const {
  switch (colour) {
    case SystemColour::ButtonText:
      return fromColorref(GetSysColor(COLOR_BTNTEXT));
    case SystemColour::WindowText:
      return fromColorref(GetSysColor(COLOR_WINDOWTEXT));
    case SystemColour::ActiveCaptionText:
      return fromColorref(GetSysColor(COLOR_CAPTIONTEXT));
  }
  return kBlack;
}

std::unique_ptr<Window> Win32WindowSystem::showWindow(const WindowSpec& spec) {
  auto window = std::make_unique<Win32Window>(*this, spec);
  if (open_.empty()) awake_.emplace();
  open_.push_back(window.get());
  return window;
}

void Win32WindowSystem::forget(Win32Window* window) {
  std::erase(open_, window);
  if (open_.empty()) awake_.reset();
}

HCURSOR Win32WindowSystem::cursorFor(Pointer pointer) const {
  switch (pointer) {
    case Pointer::Busy:
      return LoadCursorW(nullptr, IDC_WAIT);
    case Pointer::Invisible:
      return invisibleCursor_.get();
    case Pointer::Default:
      break;
  }
  return LoadCursorW(nullptr, IDC_ARROW);
}

void Win32WindowSystem::messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) {
  const std::wstring message = toWide(text);
  // A thread timer: the box's own message loop runs it, as no tick of ours
  // runs while the box is up.
  UINT_PTR closer = 0;
  if (closeAfter) {
    timedBoxOwner = this;
    const auto ms = std::clamp<long long>(closeAfter->count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    closer = SetTimer(nullptr, 0, static_cast<UINT>(ms), &Win32WindowSystem::closeTimedOutBoxes);
    if (closer == 0) throw win32Failure("SetTimer");
  }
  // Task-modal: every window of this thread is disabled while the box is
  // up, yet still repainted by the box's own message loop.
  ++boxesUp_;
  const int answer = MessageBoxW(nullptr, message.c_str(), applicationTitle_.c_str(),
                                 MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
  --boxesUp_;
  if (closer != 0) {
    KillTimer(nullptr, closer);
    timedBoxOwner = nullptr;
  }
  if (answer == 0) throw win32Failure("MessageBoxW");
}

void CALLBACK Win32WindowSystem::closeTimedOutBoxes(HWND, UINT, UINT_PTR, DWORD) {
  if (timedBoxOwner != nullptr) timedBoxOwner->closeMessageBoxes();
}

void Win32WindowSystem::closeMessageBoxes() {
  if (boxesUp_ == 0) return;
  BoxSearch search{&applicationTitle_, {}};
  EnumThreadWindows(GetCurrentThreadId(), &collectMessageBox, reinterpret_cast<LPARAM>(&search));
  for (HWND box : search.found) EndDialog(box, IDOK);
}

void Win32WindowSystem::activate() {
  if (!open_.empty()) open_.back()->raise();
}

}  // namespace rvz
