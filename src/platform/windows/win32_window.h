#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/window_system.h"
#include "platform/windows/win32_gdi.h"

namespace rvz {

class Win32WindowSystem;

// A WS_POPUP window whose back image is mirrored in a 32-bit top-down DIB
// section: present and every WM_PAINT copy that section into the window.
class Win32Window : public Window {
 public:
  // Creates and shows the window; throws PlatformFailure when it cannot.
  Win32Window(Win32WindowSystem& system, const WindowSpec& spec);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  Size clientSize() override;
  BackImage& backImage() override { return back_; }
  void present() override;
  void focus() override;
  void setPointer(Pointer pointer) override;
  void raise() override;

  HWND handle() const { return window_; }

  // The window procedure of every window of ours.
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // Copies the rows written since the last look into the DIB section.
  void syncSection();
  void paint();
  bool pointerOverClient() const;

  Win32WindowSystem& system_;
  BackImage back_;
  Win32DibSection section_;
  HWND window_ = nullptr;
  HCURSOR cursor_ = nullptr;
  std::vector<UniqueIcon> icons_;
};

}  // namespace rvz
