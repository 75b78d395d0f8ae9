#include "platform/x11/x11_window.h"

#include <algorithm>

#include "common/failures.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_properties.h"
#include "platform/x11/x11_window_system.h"

namespace rvz {
namespace {

// X11 keeps window positions in 16 bits; a farther slot would wrap round
// onto a visible place.
int toXCoordinate(int value) { return std::clamp(value, -32768, 32767); }

}  // namespace

X11Window::X11Window(X11WindowSystem& system, const WindowSpec& spec)
    : system_(system), display_(system.connection().display.get()), background_(spec.background) {
  const Rect place{toXCoordinate(spec.place.x), toXCoordinate(spec.place.y), std::max(spec.place.width, 1),
                   std::max(spec.place.height, 1)};
  XSetWindowAttributes attributes{};
  attributes.background_pixel = system_.pixelValue(spec.background);
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  // A resize keeps what is shown at the top-left, where the back image
  // lies, rather than clearing the window until the next repaint.
  attributes.bit_gravity = NorthWestGravity;
  // A window manager keeps every window it manages partly on a monitor:
  // one placed where no monitor shows it stays there only unmanaged.
  managed_ = shownOnAMonitor(display_, place);
  attributes.override_redirect = managed_ ? False : True;
  const int screen = DefaultScreen(display_);
  window_ = X11WindowHandle(
      display_, XCreateWindow(display_, RootWindow(display_, screen), place.x, place.y,
                              static_cast<unsigned>(place.width), static_cast<unsigned>(place.height), 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixel | CWBitGravity | CWEventMask | CWOverrideRedirect, &attributes));
  if (!window_) throw PlatformFailure("cannot create the window \"" + spec.title + "\"");
  system_.created(window_.get());
  const X11Atoms& atoms = system_.connection().atoms;
  setTitle(display_, window_.get(), atoms, spec.title);
  setTopLevelHints(display_, window_.get(), atoms, place, TopLevelRole::Borderless,
                   system_.connection().groupLeader.get());
  setIcons(display_, window_.get(), atoms, spec.icons);
  backImage_ = std::make_unique<X11BackImage>(display_, window_.get(),
                                              Size{spec.place.width, spec.place.height}, background_);
}

X11Window::~X11Window() {
  system_.forget(this);
  cursor_.reset();
  backImage_.reset();
  window_.reset();
  // Destroying a window that was destroyed from outside fails: the errors
  // come back now, while the window system's handler takes them.
  XSync(display_, False);
}

void X11Window::map() {
  XMapRaised(display_, window_.get());
  XFlush(display_);
}

void X11Window::paintMapped() {
  const Size size = clientSize();
  if (size != backImage_->size())
    backImage_ = std::make_unique<X11BackImage>(display_, window_.get(), size, background_);
  present();
}

Size X11Window::clientSize() const {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window_.get(), &attributes) == 0) {
    throw PlatformFailure("cannot read the window's size");
  }
  return {attributes.width, attributes.height};
}

std::unique_ptr<WindowPicture> X11Window::upload(const Image& pixels) { return backImage_->upload(pixels); }

void X11Window::bitBlt(int x, int y, int w, int h, const WindowPicture& picture) {
  backImage_->bitBlt(x, y, w, h, picture);
}

void X11Window::present() {
  backImage_->present();
  system_.framePresented();
}

void X11Window::repaint() { backImage_->repaint(); }

void X11Window::focus() {
  focusIfViewable(display_, window_.get());
  XFlush(display_);
}

void X11Window::raise() {
  XRaiseWindow(display_, window_.get());
  askToActivate(display_, window_.get(), system_.connection().atoms);
  XFlush(display_);
}

void X11Window::setPointer(Pointer pointer) {
  switch (pointer) {
    case Pointer::Default:
      XUndefineCursor(display_, window_.get());
      cursor_.reset();
      break;
    case Pointer::Busy:
      cursor_ = busyCursor(display_);
      XDefineCursor(display_, window_.get(), cursor_.get());
      break;
    case Pointer::Invisible:
      cursor_ = invisibleCursor(display_, window_.get());
      XDefineCursor(display_, window_.get(), cursor_.get());
      break;
  }
  XFlush(display_);
}

}  // namespace rvz
