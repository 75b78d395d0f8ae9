/*
 * Ties a window class's registration to an object's lifetime.
 */
#include "platform/windows/win32_window_owners.h"

#include "platform/windows/win32_failure.h"

namespace rvz {

// `name` is kept as a pointer, so it must outlive the object.
RegisteredWindowClass::RegisteredWindowClass(const wchar_t* name, WNDPROC procedure)
    : name_(name), instance_(GetModuleHandleW(nullptr)) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance_;
  windowClass.lpszClassName = name_;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw win32Failure("RegisterClassExW");
  }
}

// Unregistering fails while a window of the class still exists.
RegisteredWindowClass::~RegisteredWindowClass() { UnregisterClassW(name_, instance_); }

}  // namespace rvz
