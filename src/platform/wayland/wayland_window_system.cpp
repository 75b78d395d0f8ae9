#include "platform/wayland/wayland_window_system.h"

#include <algorithm>
#include <utility>

#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_input.h"
#include "platform/wayland/wayland_proxy.h"
#include "platform/wayland/wayland_window.h"

namespace rvz {

WaylandWindowSystem::WaylandWindowSystem(PosixEventLoop& loop, std::string applicationTitle)
    : loop_(loop),
      applicationTitle_(std::move(applicationTitle)),
      connection_(std::make_unique<WaylandConnection>()),
      input_(std::make_unique<WaylandInput>(connection_->bindSeat(), connection_->compositor(),
                                            connection_->shm())) {
  connection_->onOutputsChanged([this] {
    // Copied: a window may be closed while the others follow.
    for (WaylandWindow* window : std::vector<WaylandWindow*>(open_)) window->followOutputs();
  });
  // The compositor's events are all read and handled by dispatch, which
  // the loop runs before every sleep; the loop's poll wakes it.
  connectionWatch_ =
      loop_.watchConnection(wl_display_get_fd(connection_->display()), [this] { dispatch(); }, {});
  flush();
}

WaylandWindowSystem::~WaylandWindowSystem() = default;

Rect WaylandWindowSystem::primaryScreen() const {
  const WaylandOutput* primary = connection_->primaryOutput();
  return primary != nullptr ? primary->place : Rect{};
}

Pixel WaylandWindowSystem::systemColour(SystemColour colour) const {
  // Wayland has no colour scheme of its own.
  return standardSchemeColour(colour);
}

std::unique_ptr<Window> WaylandWindowSystem::showWindow(const WindowSpec& spec) {
  return showAs(spec, /*modal=*/false);
}

std::unique_ptr<WaylandWindow> WaylandWindowSystem::showAs(const WindowSpec& spec, bool modal) {
  auto window = std::make_unique<WaylandWindow>(*this, spec,
                                                modal ? WaylandWindowRole::Modal : WaylandWindowRole::Placed);
  open_.push_back(window.get());
  // The compositor places the surface, the window answers with its first
  // frame, and the compositor's answer after that tells it has it.
  waitFor([&] { return window->settled(); });
  waitForCompositor();
  return window;
}

void WaylandWindowSystem::activate() {
  if (!open_.empty()) open_.back()->raise();
}

void WaylandWindowSystem::forget(WaylandWindow* window) { std::erase(open_, window); }

void WaylandWindowSystem::flush() {
  if (!lost_ && !connection_->flush()) connectionLost();
}

void WaylandWindowSystem::waitFor(const std::function<bool()>& done) {
  loop_.waitWithoutTicks([&] { return lost_ || loop_.stopRequested() || done(); }, std::nullopt);
}

void WaylandWindowSystem::waitForCompositor() {
  if (lost_) return;
  bool answered = false;
  static constexpr wl_callback_listener kAnswer{
      [](void* data, wl_callback* /*callback*/, std::uint32_t /*time*/) {
        *static_cast<bool*>(data) = true;
      }};
  const WaylandPtr<wl_callback> sync(wl_display_sync(connection_->display()));
  wl_callback_add_listener(sync.get(), &kAnswer, &answered);
  flush();
  waitFor([&] { return answered; });
}

void WaylandWindowSystem::dispatch() {
  if (!lost_ && !connection_->dispatchPending()) connectionLost();
}

void WaylandWindowSystem::connectionLost() {
  // The compositor has gone, or ended our connection: nothing can be shown
  // any more, and the program ends as one closed from outside.
  lost_ = true;
  connectionWatch_ = DescriptorWatch();
  loop_.requestQuit();
}

}  // namespace rvz
