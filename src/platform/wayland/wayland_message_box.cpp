// The message box of the Wayland window system: a surface of the program's
// own connection, so that the one event loop keeps serving the other
// windows and stop requests while the box is up.
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "platform/freetype/freetype_message_box_face.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_input.h"
#include "platform/wayland/wayland_window.h"
#include "platform/wayland/wayland_window_system.h"

namespace rvz {
namespace {

bool dismissingKey(std::uint32_t code) {
  return code == KEY_ENTER || code == KEY_KPENTER || code == KEY_SPACE || code == KEY_ESC;
}

bool inside(const Rect& area, int x, int y) {
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

// Dismissed as a dismissing key comes up, once the one who pressed it is
// done with it, or by a click on OK.
class Dismissal : public WaylandInputTarget {
 public:
  explicit Dismissal(Rect okButton) : okButton_(okButton) {}

  bool dismissed() const { return dismissed_; }
  void dismiss() { dismissed_ = true; }

  Pointer pointerShape() const override { return Pointer::Default; }
  void key(std::uint32_t code, bool down) override {
    if (down) {
      keyDown_ = dismissingKey(code) ? code : 0;
    } else if (keyDown_ != 0 && code == keyDown_) {
      dismissed_ = true;
    }
  }
  void button(int x, int y, bool down) override {
    if (down) {
      pressed_ = inside(okButton_, x, y);
    } else {
      dismissed_ = dismissed_ || (pressed_ && inside(okButton_, x, y));
      pressed_ = false;
    }
  }

 private:
  Rect okButton_;
  std::uint32_t keyDown_ = 0;
  bool pressed_ = false;
  bool dismissed_ = false;
};

// The open windows stand behind a box while it is up; those still open
// when it goes come forward again.
class BehindTheBox {
 public:
  explicit BehindTheBox(const std::vector<WaylandWindow*>& open) : open_(open) {
    for (WaylandWindow* window : open_) window->stepBehind(true);
  }
  ~BehindTheBox() {
    for (WaylandWindow* window : open_) window->stepBehind(false);
  }
  BehindTheBox(const BehindTheBox&) = delete;
  BehindTheBox& operator=(const BehindTheBox&) = delete;

 private:
  const std::vector<WaylandWindow*>& open_;
};

}  // namespace

void WaylandWindowSystem::messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) {
  // Nobody waits for a box once the program has been told to stop.
  if (loop_.stopRequested()) return;
  std::optional<Instant> deadline;
  if (closeAfter) deadline = loop_.now() + *closeAfter;
  FreetypeTextRenderer renderer;
  const Rect primary = primaryScreen();
  const MessageBoxFace face = drawMessageBoxFace(text, renderer, {primary.width, primary.height});
  const WindowSpec spec{
      applicationTitle_,
      {primary.x + (primary.width - face.pixels.width()) / 2,
       primary.y + (primary.height - face.pixels.height()) / 2, face.pixels.width(), face.pixels.height()},
      kWhite,
      {}};
  Dismissal dismissal(face.okButton);
  const BehindTheBox behind(open_);
  const auto box = showAs(spec, /*modal=*/true);
  box->forwardInput(&dismissal);
  // Closed by the compositor (its output gone among them): dismissed.
  box->onClosed([&dismissal] { dismissal.dismiss(); });
  box->bitBlt(0, 0, face.pixels.width(), face.pixels.height(), *box->upload(face.pixels));
  box->present();
  // The program has stopped behind its box: repaints and stop requests are
  // served, ticks are not.
  loop_.waitWithoutTicks([&] { return dismissal.dismissed() || lost_ || loop_.stopRequested(); }, deadline);
}

}  // namespace rvz
