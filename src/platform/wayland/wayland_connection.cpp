#include "platform/wayland/wayland_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/failures.h"

namespace rvz {
namespace {

WaylandDisplay connect() {
  WaylandDisplay display(wl_display_connect(nullptr));
  if (display) return display;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  throw DisplayUnavailable(
      name != nullptr && name[0] != '\0'
          ? std::string("cannot connect to the Wayland compositor \"") + name + "\""
          : std::string("cannot connect to a Wayland compositor (WAYLAND_DISPLAY is not set)"));
}

template <typename Proxy>
Proxy* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
            std::uint32_t wanted) {
  return static_cast<Proxy*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// The fallback where the compositor tells no logical layout: the output's
// own place and its current mode.
void outputGeometry(void* data, wl_output* /*output*/, std::int32_t x, std::int32_t y,
                    std::int32_t /*mmWidth*/, std::int32_t /*mmHeight*/, std::int32_t /*subpixel*/,
                    const char* /*make*/, const char* /*model*/, std::int32_t /*transform*/) {
  auto& output = *static_cast<WaylandOutput*>(data);
  if (output.logical) return;
  output.place.x = x;
  output.place.y = y;
}
void outputMode(void* data, wl_output* /*output*/, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t /*refresh*/) {
  auto& output = *static_cast<WaylandOutput*>(data);
  if (output.logical || (flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  output.place.width = width;
  output.place.height = height;
}
void outputScale(void* /*data*/, wl_output* /*output*/, std::int32_t /*factor*/) {}

void logicalPosition(void* data, zxdg_output_v1* /*logical*/, std::int32_t x, std::int32_t y) {
  auto& output = *static_cast<WaylandOutput*>(data);
  output.place.x = x;
  output.place.y = y;
}
void logicalSize(void* data, zxdg_output_v1* /*logical*/, std::int32_t width, std::int32_t height) {
  auto& output = *static_cast<WaylandOutput*>(data);
  output.place.width = width;
  output.place.height = height;
}
void logicalName(void* /*data*/, zxdg_output_v1* /*logical*/, const char* /*name*/) {}
void logicalDescription(void* /*data*/, zxdg_output_v1* /*logical*/, const char* /*description*/) {}

}  // namespace

WaylandConnection::WaylandConnection() : display_(connect()) {
  static constexpr wl_registry_listener kRegistryListener{global, globalRemove};
  registry_.reset(wl_display_get_registry(display_.get()));
  wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
  // The first round trip announces the globals, the second what the
  // outputs bound on the first tell of themselves.
  for (int round = 0; round < 2; ++round) {
    if (wl_display_roundtrip(display_.get()) < 0)
      throw DisplayUnavailable(std::string("the Wayland compositor ended the connection: ") +
                               std::strerror(errno));
  }
  if (!compositor_ || !shm_)
    throw DisplayUnavailable("the Wayland compositor offers no shared-memory surfaces");
  if (!layerShell_)
    throw DisplayUnavailable("the Wayland compositor has no layer shell to place windows with");
  for (const auto& output : outputs_) output->known = true;
  startingUp_ = false;
}

WaylandConnection::~WaylandConnection() {
  // The objects bound on the connection go before it.
  outputs_.clear();
  idleInhibit_.reset();
  outputManager_.reset();
  layerShell_.reset();
  shm_.reset();
  compositor_.reset();
  registry_.reset();
}

void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
  auto& self = *static_cast<WaylandConnection*>(data);
  const std::string_view offered(interface);
  if (offered == wl_compositor_interface.name) {
    // Damage in buffer coordinates came with version 4.
    self.compositor_.reset(bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4));
  } else if (offered == wl_shm_interface.name) {
    self.shm_.reset(bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
  } else if (offered == zwlr_layer_shell_v1_interface.name) {
    self.layerShell_.reset(
        bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version, 4));
  } else if (offered == zxdg_output_manager_v1_interface.name) {
    // Version 2 still ends each output's description with a done event of
    // its own.
    self.outputManager_.reset(
        bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, version, 2));
    for (const auto& output : self.outputs_) self.watchLogicalPlace(*output);
  } else if (offered == zwp_idle_inhibit_manager_v1_interface.name) {
    self.idleInhibit_.reset(
        bind<zwp_idle_inhibit_manager_v1>(registry, name, zwp_idle_inhibit_manager_v1_interface, version, 1));
  } else if (offered == wl_seat_interface.name && self.seatName_ == 0) {
    self.seatName_ = name;
    self.seatVersion_ = version;
  } else if (offered == wl_output_interface.name) {
    self.addOutput(name, version);
  }
}

void WaylandConnection::addOutput(std::uint32_t name, std::uint32_t version) {
  static constexpr wl_output_listener kOutputListener{outputGeometry,
                                                      outputMode,
                                                      [](void* data, wl_output* /*output*/) {
                                                        auto& told = *static_cast<WaylandOutput*>(data);
                                                        if (!told.logical) told.connection->placeTold(told);
                                                      },
                                                      outputScale,
                                                      nullptr,
                                                      nullptr};
  auto output = std::make_unique<WaylandOutput>();
  output->connection = this;
  output->name = name;
  output->output.reset(bind<wl_output>(registry_.get(), name, wl_output_interface, version, 3));
  wl_output_add_listener(output->output.get(), &kOutputListener, output.get());
  watchLogicalPlace(*output);
  outputs_.push_back(std::move(output));
}

void WaylandConnection::watchLogicalPlace(WaylandOutput& output) {
  if (!outputManager_ || output.logical) return;
  static constexpr zxdg_output_v1_listener kLogicalListener{logicalPosition, logicalSize,
                                                            [](void* data, zxdg_output_v1* /*logical*/) {
                                                              auto& told = *static_cast<WaylandOutput*>(data);
                                                              told.connection->placeTold(told);
                                                            },
                                                            logicalName, logicalDescription};
  output.logical.reset(zxdg_output_manager_v1_get_xdg_output(outputManager_.get(), output.output.get()));
  zxdg_output_v1_add_listener(output.logical.get(), &kLogicalListener, &output);
}

void WaylandConnection::placeTold(WaylandOutput& output) {
  // The outputs of the start are known all at once, after their round trip.
  if (startingUp_) return;
  output.known = true;
  if (outputsChanged_) outputsChanged_();
}

void WaylandConnection::globalRemove(void* data, wl_registry* /*registry*/, std::uint32_t name) {
  auto& self = *static_cast<WaylandConnection*>(data);
  if (std::erase_if(self.outputs_, [name](const auto& output) { return output->name == name; }) > 0 &&
      self.outputsChanged_) {
    self.outputsChanged_();
  }
}

wl_seat* WaylandConnection::bindSeat() {
  if (seatName_ == 0) return nullptr;
  return bind<wl_seat>(registry_.get(), seatName_, wl_seat_interface, seatVersion_, 5);
}

const WaylandOutput* WaylandConnection::outputAt(int x, int y) const {
  for (const auto& output : outputs_) {
    const Rect& p = output->place;
    if (output->known && x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return output.get();
  }
  return nullptr;
}

const WaylandOutput* WaylandConnection::primaryOutput() const {
  const WaylandOutput* first = nullptr;
  for (const auto& output : outputs_) {
    if (!output->known) continue;
    if (output->place.x == 0 && output->place.y == 0) return output.get();
    if (first == nullptr) first = output.get();
  }
  return first;
}

bool WaylandConnection::hasOutput(const wl_output* output) const {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [output](const auto& known) { return known->output.get() == output; });
}

bool WaylandConnection::dispatchPending() {
  wl_display* display = display_.get();
  // Events already queued are run first: the queue must be empty before
  // this thread may read.
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  if (!flush()) {
    wl_display_cancel_read(display);
    return false;
  }
  // Reads without waiting: with nothing sent, it reads nothing.
  if (wl_display_read_events(display) < 0) return false;
  return wl_display_dispatch_pending(display) >= 0;
}

bool WaylandConnection::flush() {
  // A full socket takes the rest at the next flush.
  return wl_display_flush(display_.get()) >= 0 || errno == EAGAIN;
}

}  // namespace rvz
