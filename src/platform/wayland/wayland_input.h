#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cstdint>
#include <map>

#include "platform/wayland/wayland_proxy.h"
#include "platform/window_system.h"

namespace rvz {

// What a surface of ours does with the seat's pointer and keyboard.
class WaylandInputTarget {
 public:
  virtual ~WaylandInputTarget() = default;
  // The pointer shown while it is over the surface.
  virtual Pointer pointerShape() const = 0;
  // A key (a Linux input event code) went down or came up while the surface
  // had the keyboard.
  virtual void key(std::uint32_t /*code*/, bool /*down*/) {}
  // The main button went down or came up at (x, y) of the surface.
  virtual void button(int /*x*/, int /*y*/, bool /*down*/) {}
};

// The seat's pointer and keyboard, handed to the surface they are over or
// that has the keyboard; the pointer shown is that surface's, from the
// cursor theme (with the cursors libwayland-cursor has of its own where no
// theme is installed).
class WaylandInput {
 public:
  // Takes `seat`, which may be null: then nothing comes in.
  WaylandInput(wl_seat* seat, wl_compositor* compositor, wl_shm* shm);
  ~WaylandInput();
  WaylandInput(const WaylandInput&) = delete;
  WaylandInput& operator=(const WaylandInput&) = delete;

  void add(wl_surface* surface, WaylandInputTarget* target) { targets_[surface] = target; }
  void remove(wl_surface* surface);

  // Shows the pointer `surface` asks for again, if the pointer is over it.
  void pointerChanged(wl_surface* surface);

 private:
  static void capabilities(void* self_, wl_seat* seat, std::uint32_t capabilities);
  void showPointer();
  WaylandInputTarget* targetOf(wl_surface* surface) const;

  WaylandPtr<wl_seat> seat_;
  WaylandPtr<wl_pointer> pointer_;
  WaylandPtr<wl_keyboard> keyboard_;
  WaylandPtr<wl_cursor_theme> theme_;
  WaylandPtr<wl_surface> cursorSurface_;
  std::map<wl_surface*, WaylandInputTarget*> targets_;
  wl_surface* pointerOver_ = nullptr;
  std::uint32_t enterSerial_ = 0;
  int pointerX_ = 0;
  int pointerY_ = 0;
  wl_surface* keyboardOn_ = nullptr;
};

}  // namespace rvz
