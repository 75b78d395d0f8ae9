#include "platform/wayland/wayland_window.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/failures.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_window_system.h"

namespace rvz {
namespace {

// The windows' namespace for the compositor's rules, as layer surfaces have
// no title or application id.
constexpr const char* kNamespace = "ruvuzavizer";

// Buffers a window keeps at most before it waits for the compositor to give
// one back: one on screen, one on its way, one being drawn.
constexpr std::size_t kMostBuffers = 3;

class WaylandPicture : public WindowPicture {
 public:
  explicit WaylandPicture(const Image& pixels) : pixels_(std::make_shared<const Image>(pixels)) {}
  const std::shared_ptr<const Image>& pixels() const { return pixels_; }

 private:
  std::shared_ptr<const Image> pixels_;
};

}  // namespace

struct WaylandWindow::Surface {
  std::uint32_t outputName = 0;
  Rect outputPlace;
  WaylandPtr<wl_surface> surface;
  WaylandPtr<zwlr_layer_surface_v1> layer;
  WaylandPtr<zwp_idle_inhibitor_v1> awake;
  // The compositor's answer after a close, which tells whether the output
  // went with it.
  WaylandPtr<wl_callback> closing;
  bool configured = false;
};

WaylandWindow::WaylandWindow(WaylandWindowSystem& system, const WindowSpec& spec, WaylandWindowRole role)
    : system_(system),
      place_(spec.place),
      background_(spec.background),
      role_(role),
      back_(std::max(spec.place.width, 1), std::max(spec.place.height, 1), spec.background),
      copies_(back_.size(), {0, back_.height()}) {
  followOutputs();
}

WaylandWindow::~WaylandWindow() {
  system_.forget(this);
  dropSurface();
  buffers_.clear();
  system_.flush();
}

bool WaylandWindow::settled() const { return !surface_ || surface_->configured; }

void WaylandWindow::followOutputs() {
  const WaylandConnection& connection = system_.connection();
  const WaylandOutput* wanted = role_ == WaylandWindowRole::Modal ? connection.primaryOutput()
                                                                  : connection.outputAt(place_.x, place_.y);
  // An output that moved in the layout puts the window elsewhere on it.
  if (surface_ && wanted != nullptr && wanted->name == surface_->outputName &&
      wanted->place == surface_->outputPlace) {
    return;
  }
  dropSurface();
  if (wanted != nullptr) makeSurface(*wanted);
}

void WaylandWindow::makeSurface(const WaylandOutput& output) {
  const WaylandConnection& connection = system_.connection();
  auto surface = std::make_unique<Surface>();
  surface->outputName = output.name;
  surface->outputPlace = output.place;
  surface->surface.reset(wl_compositor_create_surface(connection.compositor()));
  if (!surface->surface) throw PlatformFailure("cannot create a Wayland surface");
  surface->layer.reset(zwlr_layer_shell_v1_get_layer_surface(connection.layerShell(), surface->surface.get(),
                                                             output.output.get(), layer(), kNamespace));
  zwlr_layer_surface_v1* layer = surface->layer.get();
  zwlr_layer_surface_v1_set_size(layer, static_cast<std::uint32_t>(back_.width()),
                                 static_cast<std::uint32_t>(back_.height()));
  // Placed by its distance from the output's top-left, to the pixel: a
  // compositor's own centring may round the other way.
  zwlr_layer_surface_v1_set_anchor(layer,
                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  zwlr_layer_surface_v1_set_margin(layer, place_.y - output.place.y, 0, 0, place_.x - output.place.x);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layer, role_ == WaylandWindowRole::Modal ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                               : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  // Over panels and docks, pushing nothing aside.
  zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  static constexpr zwlr_layer_surface_v1_listener kListener{
      [](void* data, zwlr_layer_surface_v1* /*layer*/, std::uint32_t serial, std::uint32_t width,
         std::uint32_t height) { static_cast<WaylandWindow*>(data)->configure(serial, width, height); },
      [](void* data, zwlr_layer_surface_v1* /*layer*/) {
        static_cast<WaylandWindow*>(data)->compositorClosed();
      }};
  zwlr_layer_surface_v1_add_listener(layer, &kListener, this);
  if (zwp_idle_inhibit_manager_v1* inhibitor = connection.idleInhibitor()) {
    surface->awake.reset(zwp_idle_inhibit_manager_v1_create_inhibitor(inhibitor, surface->surface.get()));
  }
  // The first commit, without a buffer, asks the compositor for a place.
  wl_surface_commit(surface->surface.get());
  system_.input().add(surface->surface.get(), this);
  surface_ = std::move(surface);
  // A new surface shows nothing yet: its first frame is all of the back
  // image, in buffers the compositor never had.
  buffers_.clear();
  system_.flush();
}

std::uint32_t WaylandWindow::layer() const {
  return behind_ ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
}

void WaylandWindow::stepBehind(bool behind) {
  behind_ = behind;
  // NOTE: sway puts a new surface below the older ones of its layer, so a
  // box would show under the splash; a compositor without the layer change
  // (version 1) leaves the window where it is.
  if (!surface_ || zwlr_layer_surface_v1_get_version(surface_->layer.get()) <
                       ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION) {
    return;
  }
  zwlr_layer_surface_v1_set_layer(surface_->layer.get(), layer());
  wl_surface_commit(surface_->surface.get());
  system_.flush();
}

void WaylandWindow::dropSurface() {
  if (!surface_) return;
  system_.input().remove(surface_->surface.get());
  surface_.reset();
}

void WaylandWindow::configure(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(surface_->layer.get(), serial);
  const Size given{static_cast<int>(width), static_cast<int>(height)};
  const bool resized = width > 0 && height > 0 && given != back_.size();
  if (resized) {
    // What was drawn stays at the top-left, the rest in the background.
    settle();
    Image larger(given.width, given.height, background_);
    copyRect(larger.row(0), larger.size(), 0, 0, back_.width(), back_.height(), back_);
    back_ = std::move(larger);
    copies_ = KeptCopy<Image>(back_.size(), {0, back_.height()});
    buffers_.clear();
  }
  // NOTE: sway configures every layer surface of an output again after a
  // commit of any of them; answering each with a commit would never end.
  // Only a first place or a new size is painted, whole.
  if (surface_->configured && !resized) return;
  surface_->configured = true;
  commit({0, back_.height()}, /*mayWait=*/false);
}

void WaylandWindow::compositorClosed() {
  // The compositor closes a layer surface also when its output goes, and
  // tells of the output's end right after: the answer to a sync sent now
  // comes after that news.
  static constexpr wl_callback_listener kAnswer{
      [](void* data, wl_callback* /*callback*/, std::uint32_t /*time*/) {
        auto& window = *static_cast<WaylandWindow*>(data);
        window.surface_->closing.reset();
        if (window.closed_) {
          window.closed_();
        } else {
          window.system_.closedFromOutside();
        }
      }};
  surface_->closing.reset(wl_display_sync(system_.connection().display()));
  wl_callback_add_listener(surface_->closing.get(), &kAnswer, this);
  system_.flush();
}

std::unique_ptr<WindowPicture> WaylandWindow::upload(const Image& pixels) {
  return std::make_unique<WaylandPicture>(pixels);
}

void WaylandWindow::bitBlt(int x, int y, int w, int h, const WindowPicture& picture) {
  const auto& pixels = static_cast<const WaylandPicture&>(picture).pixels();
  copies_.copy(x, y, w, h, pixels, pixels->size(), [this](const Image& source, const ClippedCopy& copy) {
    copyClipped(back_.row(0), back_.size(), copy, source);
  });
}

void WaylandWindow::settle() {
  copies_.settle([this](const Image& source, const ClippedCopy& copy) {
    copyClipped(back_.row(0), back_.size(), copy, source);
  });
}

void WaylandWindow::present() {
  const RowSpan damage = copies_.takeChangedRows();
  // Without a place on screen the buffers only fall behind: the new
  // surface's first frame takes all of the back image.
  if (!surface_ || !surface_->configured || system_.lost()) return;
  commit(damage, /*mayWait=*/true);
  system_.framePresented();
}

void WaylandWindow::commit(RowSpan damage, bool mayWait) {
  for (const auto& buffer : buffers_) buffer->outdate(damage);
  WaylandShmBuffer& buffer = freeBuffer(mayWait);
  const ShownParts parts = copies_.partsOf(buffer.stale());
  buffer.catchUp(parts, back_, parts.fromCopy ? &copies_.keptSource() : nullptr);
  wl_surface* surface = surface_->surface.get();
  wl_surface_attach(surface, buffer.buffer(), 0, 0);
  if (!damage.empty())
    wl_surface_damage_buffer(surface, 0, damage.top, back_.width(), damage.bottom - damage.top);
  wl_surface_commit(surface);
  buffer.attached();
  system_.flush();
}

WaylandShmBuffer& WaylandWindow::freeBuffer(bool mayWait) {
  const auto findFree = [this] {
    return std::find_if(buffers_.begin(), buffers_.end(), [](const auto& buffer) { return buffer->free(); });
  };
  auto found = findFree();
  if (found == buffers_.end() && buffers_.size() >= kMostBuffers && mayWait) {
    system_.waitFor([&] { return (found = findFree()) != buffers_.end(); });
  }
  if (found != buffers_.end()) return **found;
  // A new buffer lacks every row.
  buffers_.push_back(std::make_unique<WaylandShmBuffer>(system_.connection().shm(), back_.size()));
  return *buffers_.back();
}

void WaylandWindow::focus() {
  // A layer surface takes the keyboard only as its role says; the display
  // and the splash take none.
}

void WaylandWindow::raise() {
  // The overlay layer is above every application window already; the
  // layer shell has no stacking among its own surfaces.
}

void WaylandWindow::setPointer(Pointer pointer) {
  pointer_ = pointer;
  if (surface_) system_.input().pointerChanged(surface_->surface.get());
  system_.flush();
}

void WaylandWindow::key(std::uint32_t code, bool down) {
  if (forwardedInput_ != nullptr) forwardedInput_->key(code, down);
}

void WaylandWindow::button(int x, int y, bool down) {
  if (forwardedInput_ != nullptr) forwardedInput_->button(x, y, down);
}

}  // namespace rvz
