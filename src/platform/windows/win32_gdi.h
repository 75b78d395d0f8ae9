#pragma once

#include <windows.h>

#include <utility>

#include "pixels/image.h"

namespace rvz {

// Owns a GDI or user32 handle that `Release` frees.
template <class Handle, BOOL(WINAPI* Release)(Handle)>
class UniqueGdi {
 public:
  UniqueGdi() = default;
  explicit UniqueGdi(Handle handle) : handle_(handle) {}
  UniqueGdi(UniqueGdi&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueGdi& operator=(UniqueGdi&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueGdi(const UniqueGdi&) = delete;
  UniqueGdi& operator=(const UniqueGdi&) = delete;
  ~UniqueGdi() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  void reset() {
    if (handle_ != nullptr) Release(handle_);
    handle_ = nullptr;
  }

 private:
  Handle handle_ = nullptr;
};

inline BOOL WINAPI deleteBitmap(HBITMAP bitmap) { return DeleteObject(bitmap); }

using UniqueDc = UniqueGdi<HDC, &DeleteDC>;
using UniqueBitmap = UniqueGdi<HBITMAP, &deleteBitmap>;
using UniqueIcon = UniqueGdi<HICON, &DestroyIcon>;
using UniqueCursor = UniqueGdi<HCURSOR, &DestroyCursor>;

// The device context of a window's client area, released with its owner.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// A 32-bit top-down DIB header: rows from the top, bytes B, G, R, unused,
// which is a Pixel (0x00RRGGBB) in memory.
BITMAPINFO topDownInfo(int width, int height);

// A width x height 32-bit top-down DIB section selected into a memory DC of
// its own, for copying from with BitBlt.
class Win32DibSection {
 public:
  // Throws PlatformFailure when GDI refuses; an empty size makes a DC
  // without pixels.
  Win32DibSection(int width, int height);
  ~Win32DibSection();
  Win32DibSection(const Win32DibSection&) = delete;
  Win32DibSection& operator=(const Win32DibSection&) = delete;

  HDC dc() const { return dc_.get(); }
  // Row after row from the top, width pixels each; null for an empty size.
  Pixel* bits() const { return bits_; }

 private:
  UniqueDc dc_;
  UniqueBitmap bitmap_;
  HGDIOBJ previous_ = nullptr;
  Pixel* bits_ = nullptr;
};

}  // namespace rvz
