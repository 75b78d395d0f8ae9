/*
 * Creates 32-bit pixel memory that GDI can copy from and that the program can write to directly
 * through a pointer.
 */
#include "platform/windows/win32_gdi.h"

#include "platform/windows/win32_failure.h"

namespace rvz {

BITMAPINFO topDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height is how GDI marks rows as running from the top.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

Win32DibSection::Win32DibSection(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
  if (!dc_) throw win32Failure("CreateCompatibleDC");
  if (width <= 0 || height <= 0) return;
  const BITMAPINFO info = topDownInfo(width, height);
  void* bits = nullptr;
  bitmap_ = UniqueBitmap(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap_) throw win32Failure("CreateDIBSection");
  bits_ = static_cast<Pixel*>(bits);
  // The DC's first bitmap is kept for the destructor, because GDI does not delete a bitmap that is
  // still selected.
  previous_ = SelectObject(dc_.get(), bitmap_.get());
}

Win32DibSection::~Win32DibSection() {
  // Out of the DC before either goes.
  if (previous_ != nullptr) SelectObject(dc_.get(), previous_);
}

}  // namespace rvz
