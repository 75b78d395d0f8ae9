#include "platform/wayland/wayland_input.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

namespace rvz {
namespace {

// The busy cursor goes by either name in the themes.
wl_cursor* busyCursor(wl_cursor_theme* theme) {
  for (const char* name : {"watch", "wait", "left_ptr_watch"}) {
    if (wl_cursor* cursor = wl_cursor_theme_get_cursor(theme, name)) return cursor;
  }
  return nullptr;
}

}  // namespace

WaylandInput::WaylandInput(wl_seat* seat, wl_compositor* compositor, wl_shm* shm)
    : theme_(wl_cursor_theme_load(nullptr, 24, shm)),
      cursorSurface_(wl_compositor_create_surface(compositor)) {
  if (seat == nullptr) return;
  static constexpr wl_seat_listener kSeatListener{
      capabilities, [](void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}};
  wl_seat_add_listener(seat, &kSeatListener, this);
}

WaylandInput::~WaylandInput() = default;

void WaylandInput::remove(wl_surface* surface) {
  targets_.erase(surface);
  if (pointerOver_ == surface) pointerOver_ = nullptr;
  if (keyboardOn_ == surface) keyboardOn_ = nullptr;
}

WaylandInputTarget* WaylandInput::targetOf(wl_surface* surface) const {
  const auto found = targets_.find(surface);
  return found == targets_.end() ? nullptr : found->second;
}

void WaylandInput::pointerChanged(wl_surface* surface) {
  if (surface != nullptr && surface == pointerOver_) showPointer();
}

void WaylandInput::showPointer() {
  const WaylandInputTarget* target = targetOf(pointerOver_);
  if (!pointer_ || target == nullptr) return;
  wl_cursor* cursor = nullptr;
  switch (target->pointerShape()) {
    case Pointer::Default:
      if (theme_) cursor = wl_cursor_theme_get_cursor(theme_.get(), "left_ptr");
      break;
    case Pointer::Busy:
      if (theme_) cursor = busyCursor(theme_.get());
      break;
    case Pointer::Invisible:
      break;
  }
  if (cursor == nullptr || cursor->image_count == 0) {
    // No surface: no pointer at all over ours.
    wl_pointer_set_cursor(pointer_.get(), enterSerial_, nullptr, 0, 0);
    return;
  }
  wl_cursor_image* image = cursor->images[0];
  wl_surface_attach(cursorSurface_.get(), wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage_buffer(cursorSurface_.get(), 0, 0, static_cast<std::int32_t>(image->width),
                           static_cast<std::int32_t>(image->height));
  wl_surface_commit(cursorSurface_.get());
  wl_pointer_set_cursor(pointer_.get(), enterSerial_, cursorSurface_.get(),
                        static_cast<std::int32_t>(image->hotspot_x),
                        static_cast<std::int32_t>(image->hotspot_y));
}

void WaylandInput::capabilities(void* self_, wl_seat* seat, std::uint32_t capabilities) {
  auto& self = *static_cast<WaylandInput*>(self_);
  static constexpr wl_pointer_listener kPointerListener{
      .enter =
          [](void* data, wl_pointer* /*pointer*/, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
             wl_fixed_t y) {
            auto& input = *static_cast<WaylandInput*>(data);
            input.pointerOver_ = surface;
            input.enterSerial_ = serial;
            input.pointerX_ = wl_fixed_to_int(x);
            input.pointerY_ = wl_fixed_to_int(y);
            input.showPointer();
          },
      .leave = [](void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/,
                  wl_surface* /*surface*/) { static_cast<WaylandInput*>(data)->pointerOver_ = nullptr; },
      .motion =
          [](void* data, wl_pointer* /*pointer*/, std::uint32_t /*time*/, wl_fixed_t x, wl_fixed_t y) {
            auto& input = *static_cast<WaylandInput*>(data);
            input.pointerX_ = wl_fixed_to_int(x);
            input.pointerY_ = wl_fixed_to_int(y);
          },
      .button =
          [](void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/, std::uint32_t /*time*/,
             std::uint32_t button, std::uint32_t state) {
            auto& input = *static_cast<WaylandInput*>(data);
            if (button != BTN_LEFT) return;
            if (WaylandInputTarget* target = input.targetOf(input.pointerOver_))
              target->button(input.pointerX_, input.pointerY_, state == WL_POINTER_BUTTON_STATE_PRESSED);
          },
      .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
      .frame = [](void*, wl_pointer*) {},
      .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
      .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
      .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
      .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
  };
  static constexpr wl_keyboard_listener kKeyboardListener{
      // The box reads keys by their codes alone: it needs no keymap.
      .keymap = [](void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*format*/, std::int32_t fd,
                   std::uint32_t /*size*/) { close(fd); },
      .enter = [](void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, wl_surface* surface,
                  wl_array* /*keys*/) { static_cast<WaylandInput*>(data)->keyboardOn_ = surface; },
      .leave = [](void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                  wl_surface* /*surface*/) { static_cast<WaylandInput*>(data)->keyboardOn_ = nullptr; },
      .key =
          [](void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, std::uint32_t /*time*/,
             std::uint32_t key, std::uint32_t state) {
            auto& input = *static_cast<WaylandInput*>(data);
            if (WaylandInputTarget* target = input.targetOf(input.keyboardOn_))
              target->key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
          },
      .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) {},
      .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
  };
  const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (hasPointer && !self.pointer_) {
    self.pointer_.reset(wl_seat_get_pointer(seat));
    wl_pointer_add_listener(self.pointer_.get(), &kPointerListener, &self);
  } else if (!hasPointer) {
    self.pointer_.reset();
    self.pointerOver_ = nullptr;
  }
  const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (hasKeyboard && !self.keyboard_) {
    self.keyboard_.reset(wl_seat_get_keyboard(seat));
    wl_keyboard_add_listener(self.keyboard_.get(), &kKeyboardListener, &self);
  } else if (!hasKeyboard) {
    self.keyboard_.reset();
    self.keyboardOn_ = nullptr;
  }
}

}  // namespace rvz
