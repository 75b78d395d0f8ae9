#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "pixels/kept_copy.h"
#include "platform/window_system.h"
#include "platform/windows/win32_gdi.h"
#include "platform/windows/win32_window_owners.h"

namespace rvz {

class Win32WindowSystem;

// A WS_POPUP window whose back image is a 32-bit top-down DIB section:
// present copies the rows changed since the last one into the window, and
// WM_PAINT the part it is asked to repaint. Pictures are DIB sections too;
// the last copy into the back image is kept as a reference to its picture
// until a later copy leaves part of it visible, so that a slide frame is one
// BitBlt from the picture onto the window.
class Win32Window : public Window {
 public:
  // Creates and shows the window; throws PlatformFailure when it cannot.
  Win32Window(Win32WindowSystem& system, const WindowSpec& spec);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  Size clientSize() const override;
  std::unique_ptr<WindowPicture> upload(const Image& pixels) override;
  void bitBlt(int x, int y, int w, int h, const WindowPicture& picture) override;
  void present() override;
  void focus() override;
  void setPointer(Pointer pointer) override;
  void raise() override;

  HWND handle() const { return window_.get(); }

  // The window procedure of every window of ours.
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // Makes the back image's own pixels hold what it shows.
  void settle();
  void copyIntoBack(const Win32DibSection& from, const ClippedCopy& copy);
  void paint();
  bool pointerOverClient() const;

  Win32WindowSystem& system_;
  Size size_;
  Win32DibSection back_;
  // Painted whole as the window is created: nothing owed to a present yet.
  KeptCopy<Win32DibSection> copies_{size_, {}};
  HCURSOR cursor_ = nullptr;
  std::vector<UniqueIcon> icons_;
  // Last: the window goes before what it paints from and the icons it
  // shows.
  UniqueWindow window_;
};

}  // namespace rvz
