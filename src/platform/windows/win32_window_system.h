#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_gdi.h"
#include "platform/windows/win32_window_owners.h"

namespace rvz {

class Win32Window;

// Keeps the display on and the system out of sleep for as long as it lives
// (the thread's execution state), as an unattended screen needs.
class ScreenKeptAwake {
 public:
  ScreenKeptAwake();
  ~ScreenKeptAwake();
  ScreenKeptAwake(const ScreenKeptAwake&) = delete;
  ScreenKeptAwake& operator=(const ScreenKeptAwake&) = delete;
};

// The class name of our visible windows.
inline constexpr wchar_t kWindowClass[] = L"RuvuzavizerWindow";

// Windows on user32 and GDI, for the one user-interface thread. Closing a
// window from outside (WM_CLOSE) or the end of the session asks the loop to
// end the program; the windows themselves close only with their owners.
// While any window is open the screen is kept awake.
class Win32WindowSystem : public WindowSystem {
 public:
  // Registers the window class and makes the invisible pointer; throws
  // PlatformFailure when that fails.
  Win32WindowSystem(Win32EventLoop& loop, const std::string& applicationTitle);
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  Rect primaryScreen() const override;
  Pixel systemColour(SystemColour colour) const override;
  std::unique_ptr<Window> showWindow(const WindowSpec& spec) override;
  void messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) override;

  // Brings the newest open window to the front: what a second start asks for.
  void activate();

 private:
  friend class Win32Window;

  HCURSOR cursorFor(Pointer pointer) const;
  void forget(Win32Window* window);
  // Ends every message box of ours that is up on this thread.
  void closeMessageBoxes();
  static void CALLBACK closeTimedOutBoxes(HWND, UINT, UINT_PTR, DWORD);

  Win32EventLoop& loop_;
  std::wstring applicationTitle_;
  RegisteredWindowClass windowClass_;
  UniqueCursor invisibleCursor_;
  std::vector<Win32Window*> open_;  // oldest first
  std::optional<ScreenKeptAwake> awake_;
  int boxesUp_ = 0;
};

// A colour as GDI gives it (0x00BBGGRR) in the program's 0x00RRGGBB.
Pixel fromColorref(COLORREF colour);

}  // namespace rvz
