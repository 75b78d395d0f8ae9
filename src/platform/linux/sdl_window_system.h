#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/posix_event_loop.h"
#include "platform/window_system.h"

namespace rvz {

class SdlWindow;

// The message box program installed beside the running program file.
std::string messageBoxProgramBesideThisOne();

// Windows on SDL2's X11 driver. Window events arrive through `loop` as a
// descriptor source once the first window exists; each window's back image
// and the pictures copied into it are pixmaps of the X server, drawn through
// Xlib on SDL's X window, so frames and repaints are copies inside the
// server; pointers are the X server's per-window cursors.
// Message boxes are shown by `messageBoxProgram` (ruvuzavizer-message-box)
// while the loop goes on.
class SdlWindowSystem : public WindowSystem {
 public:
  // Opens the X display; throws DisplayUnavailable when there is none.
  SdlWindowSystem(PosixEventLoop& loop, std::string applicationTitle,
                  std::string messageBoxProgram = messageBoxProgramBesideThisOne());
  ~SdlWindowSystem() override;
  SdlWindowSystem(const SdlWindowSystem&) = delete;
  SdlWindowSystem& operator=(const SdlWindowSystem&) = delete;

  Size primaryScreenSize() override;
  Pixel systemColour(SystemColour colour) override;
  std::unique_ptr<Window> showWindow(const WindowSpec& spec) override;
  void messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) override;

  // Brings the newest open window to the front: what a second start asks for.
  void activate();

  // Told that the X window `xWindow` no longer exists; true when it is one
  // of ours. One still open was destroyed from outside, which ends the
  // program as a close from outside does.
  bool windowGone(unsigned long xWindow);

 private:
  friend class SdlWindow;
  struct SdlSession;

  void dispatch();
  // Whether the window manager's close (WM_DELETE_WINDOW) waits among the
  // events not yet delivered.
  static bool closeWaiting();
  SdlWindow* byId(unsigned id) const;
  void forget(SdlWindow* window);

  PosixEventLoop& loop_;
  std::string applicationTitle_;
  std::string messageBoxProgram_;
  std::unique_ptr<SdlSession> session_;
  DescriptorWatch connection_;
  std::vector<SdlWindow*> open_;        // oldest first
  std::vector<unsigned long> created_;  // the X windows of every window shown
};

}  // namespace rvz
