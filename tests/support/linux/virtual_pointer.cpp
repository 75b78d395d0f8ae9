#include "virtual_pointer.h"

#include <wayland-client.h>

#include <cstring>
#include <stdexcept>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace rvz::test {

struct VirtualPointer::Objects {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;

  ~Objects() {
    if (pointer != nullptr) zwlr_virtual_pointer_v1_destroy(pointer);
    if (manager != nullptr) zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat != nullptr) wl_seat_destroy(seat);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }
};

VirtualPointer::VirtualPointer(const std::string& socket) : objects_(std::make_unique<Objects>()) {
  objects_->display = wl_display_connect(socket.c_str());
  if (objects_->display == nullptr) throw std::runtime_error("cannot connect to " + socket);
  static constexpr wl_registry_listener kListener{
      [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
         std::uint32_t /*version*/) {
        auto& objects = *static_cast<Objects*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && objects.seat == nullptr) {
          objects.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
          objects.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
              wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        }
      },
      [](void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}};
  objects_->registry = wl_display_get_registry(objects_->display);
  wl_registry_add_listener(objects_->registry, &kListener, objects_.get());
  wl_display_roundtrip(objects_->display);
  if (objects_->manager == nullptr) throw std::runtime_error("the compositor has no virtual pointers");
  objects_->pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(objects_->manager, objects_->seat);
  wl_display_roundtrip(objects_->display);
}

VirtualPointer::~VirtualPointer() = default;

void VirtualPointer::moveTo(int x, int y, Size layout) {
  zwlr_virtual_pointer_v1_motion_absolute(
      objects_->pointer, 0, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
      static_cast<std::uint32_t>(layout.width), static_cast<std::uint32_t>(layout.height));
  zwlr_virtual_pointer_v1_frame(objects_->pointer);
  wl_display_roundtrip(objects_->display);
}

}  // namespace rvz::test
