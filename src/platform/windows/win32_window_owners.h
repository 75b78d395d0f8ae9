#pragma once

#include <windows.h>

#include <utility>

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

// Owns a window whose procedure finds its object in GWLP_USERDATA: the
// window forgets that object before it is destroyed, so that the messages
// its destruction sends never reach an object that is going.
class UniqueWindow {
 public:
  UniqueWindow() = default;
  explicit UniqueWindow(HWND window) : window_(window) {}
  UniqueWindow(UniqueWindow&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  UniqueWindow& operator=(UniqueWindow&& other) noexcept {
    if (this != &other) reset(std::exchange(other.window_, nullptr));
    return *this;
  }
  UniqueWindow(const UniqueWindow&) = delete;
  UniqueWindow& operator=(const UniqueWindow&) = delete;
  ~UniqueWindow() { reset(); }

  HWND get() const { return window_; }
  explicit operator bool() const { return window_ != nullptr; }

  void reset(HWND window = nullptr) {
    if (window_ != nullptr) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    window_ = window;
  }

 private:
  HWND window_ = nullptr;
};

}  // namespace rvz
