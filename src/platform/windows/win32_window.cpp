#include "platform/windows/win32_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_gdi.h"
#include "platform/windows/win32_unicode.h"
#include "platform/windows/win32_window_system.h"

namespace rvz {
namespace {

// An opaque icon of `image`'s pixels; empty when GDI refuses.
UniqueIcon iconFrom(const Image& image) {
  const BITMAPINFO info = topDownInfo(image.width(), image.height());
  void* bits = nullptr;
  const UniqueBitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour) return {};
  auto* pixels = static_cast<Pixel*>(bits);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Full alpha: the icon is drawn as it is.
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) +
             static_cast<std::size_t>(x)] = image.at(x, y) | 0xFF000000u;
    }
  }
  // An all-zero mask: every pixel opaque. Rows of a monochrome bitmap are
  // padded to 16 bits.
  const std::size_t maskRow = static_cast<std::size_t>((image.width() + 15) / 16) * 2;
  const std::vector<BYTE> maskBits(maskRow * static_cast<std::size_t>(image.height()), 0);
  const UniqueBitmap mask(CreateBitmap(image.width(), image.height(), 1, 1, maskBits.data()));
  if (!mask) return {};
  ICONINFO iconInfo{};
  iconInfo.fIcon = TRUE;
  iconInfo.hbmColor = colour.get();
  iconInfo.hbmMask = mask.get();
  // The icon has copies of both bitmaps.
  return UniqueIcon(CreateIconIndirect(&iconInfo));
}

// Window positions travel in 16 bits (WM_MOVE, and X11 under Wine); a
// farther screen slot would wrap round onto a visible place.
int toShortCoordinate(int value) { return std::clamp(value, -32768, 32767); }

// A message number nobody sends our windows.
constexpr UINT kNeverPosted = WM_APP + 0x3F17;

// Wine's X11 driver keeps a window's X window in this property and takes it
// away when that X window goes. An X window destroyed from outside (by
// xdotool windowclose, say) leaves the Win32 window in place, with no
// message about it; the property's going is the only sign.
constexpr wchar_t kWineX11WindowProperty[] = L"__wine_x11_whole_window";
constexpr UINT_PTR kX11WindowCheckTimer = 1;
constexpr UINT kX11WindowCheckMs = 1000;

Win32Window* windowOf(HWND window) {
  return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The pixels as they were handed over, in a DIB section that a back image
// may still refer to after the picture has gone.
struct Win32Picture : WindowPicture {
  Win32Picture(std::shared_ptr<const Win32DibSection> s, Size z) : section(std::move(s)), size(z) {}
  std::shared_ptr<const Win32DibSection> section;
  Size size;
};

}  // namespace

Win32Window::Win32Window(Win32WindowSystem& system, const WindowSpec& spec)
    : system_(system),
      size_{std::max(spec.place.width, 0), std::max(spec.place.height, 0)},
      // Before the window: it paints from the section as soon as it exists.
      back_(size_.width, size_.height),
      cursor_(system.cursorFor(Pointer::Default)) {
  if (back_.bits() != nullptr) {
    std::fill_n(back_.bits(), static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height),
                spec.background);
  }

  const std::wstring title = toWide(spec.title);
  window_ =
      UniqueWindow(CreateWindowExW(0, kWindowClass, title.c_str(), WS_POPUP, toShortCoordinate(spec.place.x),
                                   toShortCoordinate(spec.place.y), spec.place.width, spec.place.height,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), this));
  if (!window_) throw win32Failure("CreateWindowExW");

  // The smallest icon for the title bar and task bar, the largest for
  // Alt+Tab.
  std::vector<std::pair<int, HICON>> bySize;
  for (const Image& image : spec.icons) {
    UniqueIcon icon = iconFrom(image);
    if (!icon) continue;
    bySize.emplace_back(image.width(), icon.get());
    icons_.push_back(std::move(icon));
  }
  if (!bySize.empty()) {
    std::sort(bySize.begin(), bySize.end());
    SendMessageW(window_.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(bySize.front().second));
    SendMessageW(window_.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bySize.back().second));
  }

  ShowWindow(window_.get(), SW_SHOWNORMAL);
  // Painted before we return, so the window is never seen without its
  // background.
  UpdateWindow(window_.get());
  GdiFlush();
  // Only under Wine, which has the property from the start.
  if (GetPropW(window_.get(), kWineX11WindowProperty) != nullptr) {
    SetTimer(window_.get(), kX11WindowCheckTimer, kX11WindowCheckMs, nullptr);
  }
}

Win32Window::~Win32Window() { system_.forget(this); }

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Win32Window* self = windowOf(window);
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      self->paint();
      return 0;
    case WM_ERASEBKGND:
      // Every pixel comes from the back image.
      return 1;
    case WM_SETCURSOR:
      // HTERROR: the window is disabled behind a modal box, and keeps its
      // pointer there too (the busy one over the splash). A click there is
      // still the system's, which draws attention to the box.
      if (LOWORD(lParam) == HTCLIENT || LOWORD(lParam) == static_cast<WORD>(HTERROR)) {
        if (LOWORD(lParam) != HTCLIENT && HIWORD(lParam) != WM_MOUSEMOVE) {
          DefWindowProcW(window, message, wParam, lParam);
        }
        SetCursor(self->cursor_);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Closed from outside: the program ends; the window goes with it.
      self->system_.loop_.requestQuit();
      return 0;
    case WM_TIMER:
      if (wParam != kX11WindowCheckTimer) break;
      // Its X window destroyed from outside: the same as a close.
      if (GetPropW(window, kWineX11WindowProperty) == nullptr) {
        KillTimer(window, kX11WindowCheckTimer);
        self->system_.loop_.requestQuit();
      }
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) self->system_.loop_.requestTermination();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

Size Win32Window::clientSize() const {
  RECT client{};
  if (GetClientRect(window_.get(), &client) == FALSE) throw win32Failure("GetClientRect");
  return {client.right - client.left, client.bottom - client.top};
}

std::unique_ptr<WindowPicture> Win32Window::upload(const Image& pixels) {
  auto section = std::make_shared<const Win32DibSection>(pixels.width(), pixels.height());
  if (section->bits() != nullptr) {
    std::memcpy(
        section->bits(), pixels.row(0),
        static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * sizeof(Pixel));
  }
  return std::make_unique<Win32Picture>(std::move(section), pixels.size());
}

void Win32Window::bitBlt(int x, int y, int w, int h, const WindowPicture& picture) {
  const auto& source = static_cast<const Win32Picture&>(picture);
  copies_.copy(x, y, w, h, source.section, source.size,
               [this](const Win32DibSection& from, const ClippedCopy& copy) { copyIntoBack(from, copy); });
}

void Win32Window::settle() {
  copies_.settle([this](const Win32DibSection& from, const ClippedCopy& copy) { copyIntoBack(from, copy); });
}

void Win32Window::copyIntoBack(const Win32DibSection& from, const ClippedCopy& copy) {
  BitBlt(back_.dc(), copy.x, copy.y, copy.width, copy.height, from.dc(), copy.sourceX, copy.sourceY, SRCCOPY);
}

void Win32Window::paint() {
  // A repaint is rare: the back image's own pixels are made whole first.
  settle();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_.get(), &paint);
  if (dc != nullptr) {
    const RECT& area = paint.rcPaint;
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, back_.dc(), area.left,
           area.top, SRCCOPY);
  }
  EndPaint(window_.get(), &paint);
}

void Win32Window::present() {
  const ShownParts parts = copies_.takeChanged();
  if (!parts.fromBack.empty() || parts.fromCopy) {
    // Only the rows that changed; each pixel from where it is. The rest of
    // the window already shows what the back image holds there.
    BOOL copied = TRUE;
    {
      const WindowDc dc(window_.get());
      if (!dc) throw win32Failure("GetDC");
      for (const Rect& part : parts.fromBack) {
        copied &=
            BitBlt(dc.get(), part.x, part.y, part.width, part.height, back_.dc(), part.x, part.y, SRCCOPY);
      }
      if (const auto& copy = parts.fromCopy) {
        copied &= BitBlt(dc.get(), copy->x, copy->y, copy->width, copy->height, copies_.keptSource().dc(),
                         copy->sourceX, copy->sourceY, SRCCOPY);
      }
    }
    // GDI batches calls per thread; the frame is on screen only once the
    // batch has gone.
    GdiFlush();
    if (copied == FALSE) throw win32Failure("BitBlt");
  }
  // Wine hands a window's pixels to the X server only when the thread finds
  // its queue empty, or 50 ms after it last did: a look at the queue makes
  // it hand them over now, whatever is queued. On Windows it is one cheap
  // call. Looking for a repaint owed (a part uncovered since the last
  // event delivery) finds one while a slide delivers nothing: it is made
  // now, so that the whole window shows the back image on return.
  MSG owed;
  if (PeekMessageW(&owed, window_.get(), WM_PAINT, WM_PAINT, PM_NOREMOVE | PM_NOYIELD) != FALSE) {
    UpdateWindow(window_.get());
    GdiFlush();
    PeekMessageW(&owed, window_.get(), kNeverPosted, kNeverPosted, PM_NOREMOVE | PM_NOYIELD);
  }
}

void Win32Window::focus() {
  SetForegroundWindow(window_.get());
  SetFocus(window_.get());
}

bool Win32Window::pointerOverClient() const {
  POINT point{};
  return GetCursorPos(&point) != FALSE && WindowFromPoint(point) == window_.get();
}

void Win32Window::setPointer(Pointer pointer) {
  cursor_ = system_.cursorFor(pointer);
  // WM_SETCURSOR comes only when the pointer moves; an unattended screen's
  // pointer stands still.
  if (pointerOverClient()) SetCursor(cursor_);
}

void Win32Window::raise() {
  // Through the top-most band and back: HWND_TOP alone changes nothing when
  // the window already leads our own z-order, while windows of other
  // programs (or ones the system does not track) may still cover it. The
  // window ends as an ordinary one at the front of the others.
  constexpr UINT kFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW;
  SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0, kFlags);
  SetWindowPos(window_.get(), HWND_NOTOPMOST, 0, 0, 0, 0, kFlags);
  SetForegroundWindow(window_.get());
}

}  // namespace rvz
