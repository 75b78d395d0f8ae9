#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <utility>

namespace rvz {

// The connection to the X server, closed with its owner.
struct X11DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using X11Display = std::unique_ptr<Display, X11DisplayCloser>;

// One resource of the X server, freed by `Free` with its owner; 0 owns
// nothing.
template <typename Id, int (*Free)(Display*, Id)>
class X11Resource {
 public:
  X11Resource() = default;
  X11Resource(Display* display, Id id) : display_(display), id_(id) {}
  ~X11Resource() { reset(); }
  X11Resource(X11Resource&& other) noexcept : display_(other.display_), id_(std::exchange(other.id_, Id{})) {}
  X11Resource& operator=(X11Resource&& other) noexcept {
    if (this != &other) {
      reset();
      display_ = other.display_;
      id_ = std::exchange(other.id_, Id{});
    }
    return *this;
  }
  X11Resource(const X11Resource&) = delete;
  X11Resource& operator=(const X11Resource&) = delete;

  Id get() const { return id_; }
  explicit operator bool() const { return id_ != Id{}; }
  void reset() {
    if (id_ != Id{}) Free(display_, std::exchange(id_, Id{}));
  }

 private:
  Display* display_ = nullptr;
  Id id_{};
};

using X11Pixmap = X11Resource<Pixmap, XFreePixmap>;
using X11Cursor = X11Resource<Cursor, XFreeCursor>;
using X11Gc = X11Resource<GC, XFreeGC>;
using X11WindowHandle = X11Resource<::Window, XDestroyWindow>;

}  // namespace rvz
