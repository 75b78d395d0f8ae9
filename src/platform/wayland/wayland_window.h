#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "pixels/image.h"
#include "pixels/kept_copy.h"
#include "pixels/rect_copy.h"
#include "platform/wayland/wayland_input.h"
#include "platform/wayland/wayland_proxy.h"
#include "platform/wayland/wayland_shm_buffer.h"
#include "platform/window_system.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace rvz {

class WaylandWindowSystem;

// How a window stands among the others.
enum class WaylandWindowRole {
  // At its place in the desktop's layout, on the output that holds the
  // place's top-left, taking no keyboard.
  Placed,
  // On the primary output at its place there, taking the keyboard while it
  // is up: a message box.
  Modal,
};

// A window as a layer-shell surface on the overlay layer, above every
// application window, whose back image lies in this process: each present
// brings one of its shared-memory buffers up to date with it, damages the
// rows changed since the last present and commits. A slide's frames each
// cover the one before: the last copy is kept as a reference to its
// picture, so a frame is one copy from the picture into a buffer.
//
// The frame is on screen once committed: the compositor shows the newest
// commit of each surface at its next composition of the output, from the
// buffer it was given (frames committed within one refresh are never all
// shown, as on any compositing desktop). A window whose place no output
// holds has no surface (nothing shows) until such an output comes.
class WaylandWindow : public Window, public WaylandInputTarget {
 public:
  WaylandWindow(WaylandWindowSystem& system, const WindowSpec& spec, WaylandWindowRole role);
  ~WaylandWindow() override;
  WaylandWindow(const WaylandWindow&) = delete;
  WaylandWindow& operator=(const WaylandWindow&) = delete;

  // Gives the window a surface on the output that holds its place, when it
  // lacks one, and takes it from an output that went away or moved.
  void followOutputs();
  // Whether the compositor has placed the window, or no output holds its
  // place: then nothing more comes of showing it.
  bool settled() const;

  // Runs instead of the program's end when the compositor closes the
  // window while its output stays.
  void onClosed(std::function<void()> closed) { closed_ = std::move(closed); }
  // Puts the window below the overlay layer's other surfaces while
  // `behind`, and back on it after: a box shown meanwhile is above it.
  void stepBehind(bool behind);
  // Where key presses and clicks go; the window keeps none of its own.
  void forwardInput(WaylandInputTarget* target) { forwardedInput_ = target; }

  Size clientSize() const override { return back_.size(); }
  std::unique_ptr<WindowPicture> upload(const Image& pixels) override;
  void bitBlt(int x, int y, int w, int h, const WindowPicture& picture) override;
  void present() override;
  void focus() override;
  void setPointer(Pointer pointer) override;
  void raise() override;

  Pointer pointerShape() const override { return pointer_; }
  void key(std::uint32_t code, bool down) override;
  void button(int x, int y, bool down) override;

 private:
  struct Surface;

  void makeSurface(const struct WaylandOutput& output);
  void dropSurface();
  // The layer the window's surface goes on.
  std::uint32_t layer() const;
  void configure(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
  void compositorClosed();
  // Makes the kept copy in the back image's own pixels.
  void settle();
  // Commits the back image, of which `damage` changed since the last commit;
  // waits for a buffer only where `mayWait`.
  void commit(RowSpan damage, bool mayWait);
  WaylandShmBuffer& freeBuffer(bool mayWait);

  WaylandWindowSystem& system_;
  Rect place_;
  Pixel background_;
  WaylandWindowRole role_;
  bool behind_ = false;
  Image back_;
  KeptCopy<Image> copies_;
  std::vector<std::unique_ptr<WaylandShmBuffer>> buffers_;
  std::unique_ptr<Surface> surface_;
  Pointer pointer_ = Pointer::Default;
  std::function<void()> closed_;
  WaylandInputTarget* forwardedInput_ = nullptr;
};

}  // namespace rvz
