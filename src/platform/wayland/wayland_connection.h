#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/geometry.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "platform/wayland/wayland_proxy.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace rvz {

// The connection to the compositor, closed with its owner.
struct WaylandDisconnector {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
using WaylandDisplay = std::unique_ptr<wl_display, WaylandDisconnector>;

// One output of the compositor and its place in the desktop's logical
// layout, which is where window places are given.
class WaylandConnection;

struct WaylandOutput {
  WaylandConnection* connection = nullptr;
  std::uint32_t name = 0;  // the registry's
  WaylandPtr<wl_output> output;
  WaylandPtr<zxdg_output_v1> logical;
  Rect place;
  // Told once the compositor has sent its whole place.
  bool known = false;
};

// The compositor's globals the window system draws with, bound once they
// are announced; outputs come and go while the connection lasts.
class WaylandConnection {
 public:
  // Connects to the compositor WAYLAND_DISPLAY names and learns its globals
  // and outputs; throws DisplayUnavailable when there is none, or when it
  // has no layer shell to place windows with.
  WaylandConnection();
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_.get(); }
  wl_compositor* compositor() const { return compositor_.get(); }
  wl_shm* shm() const { return shm_.get(); }
  zwlr_layer_shell_v1* layerShell() const { return layerShell_.get(); }
  // Null where the compositor cannot keep the screen awake.
  zwp_idle_inhibit_manager_v1* idleInhibitor() const { return idleInhibit_.get(); }
  // Binds the first seat announced, so that its listener sees its first
  // events; null without a seat.
  wl_seat* bindSeat();

  // The output whose logical place holds (x, y); null when none does.
  const WaylandOutput* outputAt(int x, int y) const;
  // The output at the logical (0, 0), else the first one announced; null
  // while there is none.
  const WaylandOutput* primaryOutput() const;
  bool hasOutput(const wl_output* output) const;

  // Told after an output became known or went away.
  void onOutputsChanged(std::function<void()> changed) { outputsChanged_ = std::move(changed); }

  // Reads what the compositor sent, without waiting for more, and runs the
  // listeners of every event queued; false once the connection is lost.
  bool dispatchPending();
  // Sends what is queued; false once the connection is lost.
  bool flush();

 private:
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
  void addOutput(std::uint32_t name, std::uint32_t version);
  void watchLogicalPlace(WaylandOutput& output);
  void placeTold(WaylandOutput& output);

  WaylandDisplay display_;
  WaylandPtr<wl_registry> registry_;
  WaylandPtr<wl_compositor> compositor_;
  WaylandPtr<wl_shm> shm_;
  WaylandPtr<zwlr_layer_shell_v1> layerShell_;
  WaylandPtr<zxdg_output_manager_v1> outputManager_;
  WaylandPtr<zwp_idle_inhibit_manager_v1> idleInhibit_;
  std::uint32_t seatName_ = 0;  // 0 while no seat was announced
  std::uint32_t seatVersion_ = 0;
  std::vector<std::unique_ptr<WaylandOutput>> outputs_;  // in the order announced
  std::function<void()> outputsChanged_;
  bool startingUp_ = true;
};

}  // namespace rvz
