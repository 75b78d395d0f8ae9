#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_event_loop.h"
#include "platform/posix/posix_message_box_process.h"
#include "platform/window_system.h"

namespace rvz {

class X11Window;
struct X11Connection;

// Windows on Xlib. The X connection is a descriptor source of `loop`, whose
// dispatch repaints exposed windows from their back images and turns the
// window manager's close, or a window of ours destroyed from outside, into
// a request to end the program. The X screen saver stays suspended while
// the connection lasts, as an unattended screen needs. Message boxes are
// shown by `messageBoxProgram` (ruvuzavizer-message-box) while the loop goes
// on, modal to our windows.
class X11WindowSystem : public WindowSystem {
 public:
  // Opens the X display; throws DisplayUnavailable when there is none.
  X11WindowSystem(PosixEventLoop& loop, std::string applicationTitle,
                  std::string messageBoxProgram = messageBoxProgramBesideThisOne());
  ~X11WindowSystem() override;
  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;

  Rect primaryScreen() const override;
  Pixel systemColour(SystemColour colour) const override;
  std::unique_ptr<Window> showWindow(const WindowSpec& spec) override;
  void messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) override;

  // Brings the newest open window to the front: what a second start asks for.
  void activate();

  // Told that the X window `xWindow` no longer exists; true when it is one
  // of ours. One still open was destroyed from outside, which ends the
  // program as a close from outside does.
  bool windowGone(unsigned long xWindow);

 private:
  friend class X11Window;
  class ErrorRoute;

  const X11Connection& connection() const { return *connection_; }
  // `colour` in the pixel values of the screen's visual.
  unsigned long pixelValue(Pixel colour) const;
  void created(unsigned long xWindow) { created_.push_back(xWindow); }
  // The server has drawn a frame: the program runs, though a slide holds
  // its loop for as long as the slide lasts.
  void framePresented() { loop_.beatIfDue(); }
  void forget(X11Window* window);

  void dispatch();
  // Whether the window manager's close, or the end of an open window of
  // ours, waits among the events not yet delivered.
  bool closeWaiting() const;
  bool isOpen(unsigned long xWindow) const;

  PosixEventLoop& loop_;
  std::string applicationTitle_;
  std::string messageBoxProgram_;
  std::unique_ptr<X11Connection> connection_;
  std::unique_ptr<ErrorRoute> errors_;
  DescriptorWatch connectionWatch_;
  std::vector<X11Window*> open_;        // oldest first
  std::vector<unsigned long> created_;  // the X windows of every window shown
};

}  // namespace rvz
