#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_event_loop.h"
#include "platform/window_system.h"

namespace rvz {

class WaylandConnection;
class WaylandInput;
class WaylandWindow;

// Windows as layer-shell surfaces of a Wayland compositor (the wlroots
// ones, KDE Plasma's). Places are in the desktop's logical layout, whose
// primary screen is the output at (0, 0), else the first one announced; a
// window lands on the output that holds its place's top-left. The
// connection is a descriptor source of `loop`, whose dispatch repaints
// windows the compositor configures, moves windows whose output went and
// came back, and ends the program when the compositor closes one of its
// windows or the connection. The screen is kept awake while a window shows,
// where the compositor can. Message boxes are surfaces of this connection
// too, shown while the loop goes on.
class WaylandWindowSystem : public WindowSystem {
 public:
  // Connects to the compositor; throws DisplayUnavailable when there is
  // none or it has no layer shell.
  WaylandWindowSystem(PosixEventLoop& loop, std::string applicationTitle);
  ~WaylandWindowSystem() override;
  WaylandWindowSystem(const WaylandWindowSystem&) = delete;
  WaylandWindowSystem& operator=(const WaylandWindowSystem&) = delete;

  Rect primaryScreen() const override;
  Pixel systemColour(SystemColour colour) const override;
  std::unique_ptr<Window> showWindow(const WindowSpec& spec) override;
  void messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) override;

  // Brings the newest open window to the front: what a second start asks for.
  void activate();

 private:
  friend class WaylandWindow;

  const WaylandConnection& connection() const { return *connection_; }
  WaylandInput& input() { return *input_; }
  void flush();
  // Serves the loop's events, ticks aside, until `done` holds, the
  // connection is lost or a stop is asked for.
  void waitFor(const std::function<bool()>& done);
  // Returns once the compositor has handled every request sent so far.
  void waitForCompositor();
  void closedFromOutside() { loop_.requestQuit(); }
  // A frame was committed: a slide that holds the loop still shows that
  // the program lives.
  void framePresented() { loop_.beatIfDue(); }
  // Whether the compositor's connection has gone.
  bool lost() const { return lost_; }
  std::unique_ptr<WaylandWindow> showAs(const WindowSpec& spec, bool modal);
  void forget(WaylandWindow* window);

  void dispatch();
  void connectionLost();

  PosixEventLoop& loop_;
  std::string applicationTitle_;
  std::unique_ptr<WaylandConnection> connection_;
  std::unique_ptr<WaylandInput> input_;
  DescriptorWatch connectionWatch_;
  std::vector<WaylandWindow*> open_;  // oldest first
  bool lost_ = false;
};

}  // namespace rvz
