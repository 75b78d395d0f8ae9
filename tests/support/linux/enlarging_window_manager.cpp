/*
 * Forks a child that acts as the X window manager while the test goes on in the parent. The child
 * claims the requests of top-level windows, reports through a pipe that it is ready, then answers
 * requests in an endless loop. The constructor waits for that one byte, and the destructor kills
 * the child.
 */
#include "enlarging_window_manager.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace rvz::test {
namespace {

// The manager's life: never returns unless the display goes.
int manage(int ready, const std::string& displayName, const std::string& enlarged, int extraWidth,
           int extraHeight) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return 1;
  // Map and configure requests of top-level windows now come here.
  XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
  // Makes the server handle the claim before the byte is sent, so windows mapped after the
  // constructor returns are sure to be redirected.
  XSync(display, False);
  if (write(ready, "x", 1) != 1) return 2;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& request = event.xconfigurerequest;
      XWindowChanges changes{
          request.x,     request.y,     request.width, request.height, request.border_width,
          request.above, request.detail};
      // The mask limits the change to the fields the client set; the others in changes are
      // ignored.
      XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
    } else if (event.type == MapRequest) {
      const ::Window window = event.xmaprequest.window;
      char* name = nullptr;
      if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        XWindowAttributes attributes;
        if (enlarged == name && XGetWindowAttributes(display, window, &attributes) != 0) {
          XResizeWindow(display, window, static_cast<unsigned>(attributes.width + extraWidth),
                        static_cast<unsigned>(attributes.height + extraHeight));
        }
        XFree(name);
      }
      // A redirected window stays unmapped until the manager maps it, so this runs for windows
      // without a name too.
      XMapWindow(display, window);
    }
    XFlush(display);
  }
}

}  // namespace

EnlargingWindowManager::EnlargingWindowManager(const std::string& display, const std::string& enlarged,
                                               int extraWidth, int extraHeight) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // Leaves without running the exit handlers and destructors copied from the test process.
    _exit(manage(ready[1], display, enlarged, extraWidth, extraHeight));
  }
  // With the parent's write end closed, a child that dies early makes read() return 0 instead of
  // blocking forever.
  close(ready[1]);
  char byte = 0;
  const bool started = pid_ > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started) throw std::runtime_error("the window manager did not start");
}

EnlargingWindowManager::~EnlargingWindowManager() {
  // The child's loop has no way to be asked to stop. The waitpid() after it keeps a zombie from
  // staying behind.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace rvz::test
