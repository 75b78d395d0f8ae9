#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <memory>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace rvz {

// Each Wayland object of the client's goes with the request its protocol
// names for that; where the release request came with a later version of
// the interface, an older object is only forgotten on the client's side.
inline void destroyProxy(wl_registry* proxy) { wl_registry_destroy(proxy); }
inline void destroyProxy(wl_compositor* proxy) { wl_compositor_destroy(proxy); }
inline void destroyProxy(wl_shm* proxy) { wl_shm_destroy(proxy); }
inline void destroyProxy(wl_shm_pool* proxy) { wl_shm_pool_destroy(proxy); }
inline void destroyProxy(wl_buffer* proxy) { wl_buffer_destroy(proxy); }
inline void destroyProxy(wl_surface* proxy) { wl_surface_destroy(proxy); }
inline void destroyProxy(wl_callback* proxy) { wl_callback_destroy(proxy); }
inline void destroyProxy(wl_cursor_theme* theme) { wl_cursor_theme_destroy(theme); }
inline void destroyProxy(zwlr_layer_shell_v1* proxy) { zwlr_layer_shell_v1_destroy(proxy); }
inline void destroyProxy(zwlr_layer_surface_v1* proxy) { zwlr_layer_surface_v1_destroy(proxy); }
inline void destroyProxy(zxdg_output_manager_v1* proxy) { zxdg_output_manager_v1_destroy(proxy); }
inline void destroyProxy(zxdg_output_v1* proxy) { zxdg_output_v1_destroy(proxy); }
inline void destroyProxy(zwp_idle_inhibit_manager_v1* proxy) { zwp_idle_inhibit_manager_v1_destroy(proxy); }
inline void destroyProxy(zwp_idle_inhibitor_v1* proxy) { zwp_idle_inhibitor_v1_destroy(proxy); }
inline void destroyProxy(wl_output* proxy) {
  if (wl_output_get_version(proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(proxy);
  } else {
    wl_output_destroy(proxy);
  }
}
inline void destroyProxy(wl_seat* proxy) {
  if (wl_seat_get_version(proxy) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    wl_seat_release(proxy);
  } else {
    wl_seat_destroy(proxy);
  }
}
inline void destroyProxy(wl_pointer* proxy) {
  if (wl_pointer_get_version(proxy) >= WL_POINTER_RELEASE_SINCE_VERSION) {
    wl_pointer_release(proxy);
  } else {
    wl_pointer_destroy(proxy);
  }
}
inline void destroyProxy(wl_keyboard* proxy) {
  if (wl_keyboard_get_version(proxy) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(proxy);
  } else {
    wl_keyboard_destroy(proxy);
  }
}

struct WaylandDestroyer {
  template <typename Proxy>
  void operator()(Proxy* proxy) const {
    destroyProxy(proxy);
  }
};

// One Wayland object, destroyed with its owner.
template <typename Proxy>
using WaylandPtr = std::unique_ptr<Proxy, WaylandDestroyer>;

}  // namespace rvz
