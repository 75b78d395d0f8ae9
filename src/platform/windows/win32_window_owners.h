#pragma once

#include <windows.h>

#include "platform/windows/win32_gdi.h"

namespace rvz {

// A window class of this module, with no class cursor, icon or background,
// registered for as long as it lives.
class RegisteredWindowClass {
 public:
  // Registers `name` with `procedure`; a class of that name that this
  // module has already registered is used as it is. Throws PlatformFailure
  // otherwise.
  RegisteredWindowClass(const wchar_t* name, WNDPROC procedure);
  ~RegisteredWindowClass();
  RegisteredWindowClass(const RegisteredWindowClass&) = delete;
  RegisteredWindowClass& operator=(const RegisteredWindowClass&) = delete;

 private:
  const wchar_t* name_;
  HINSTANCE instance_;
};

// Destroys a window whose procedure finds its object in GWLP_USERDATA,
// forgetting that object first, so that the messages the destruction sends
// never reach an object that is going.
inline BOOL WINAPI forgetAndDestroyWindow(HWND window) {
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return DestroyWindow(window);
}

using UniqueWindow = UniqueGdi<HWND, &forgetAndDestroyWindow>;

}  // namespace rvz
