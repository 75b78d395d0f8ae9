#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "pixels/image.h"

struct _XDisplay;

namespace rvz::test {

using XWindowId = unsigned long;

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

struct PointerImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row
};

// A client connection of the test's own to an X display, for looking at
// what the program under test shows.
class X11Probe {
 public:
  // Connects to `display` (such as ":3"); throws std::runtime_error if it cannot.
  explicit X11Probe(const std::string& display);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  // A mapped window anywhere below the root whose name is `title`.
  std::optional<XWindowId> findWindow(const std::string& title);

  // findWindow, retried until `timeout` has passed.
  std::optional<XWindowId> waitForWindow(const std::string& title, std::chrono::milliseconds timeout);

  // Whether any window, mapped or not, has the name `title`.
  bool windowExists(const std::string& title);

  // Position relative to the root window and size, without the border.
  WindowGeometry geometry(XWindowId window);

  // The root window's pixels (0x00RRGGBB), exactly as the server holds them.
  Image screenshot();

  // The root's direct children, bottom first.
  std::vector<XWindowId> stackingOrder();

  // The top-level window (a direct child of the root) that holds `window`.
  XWindowId topLevelOf(XWindowId window);

  // Moves the pointer to (x, y) on the root window and waits for the server.
  void warpPointer(int x, int y);

  // The current cursor's pixels as 0xAARRGGBB.
  std::vector<std::uint32_t> cursorPixels();

  // The current cursor's size, hot spot and pixels.
  PointerImage cursor();

  // A mapped plain window of this connection at (x, y), filled with `color`,
  // raised above the others.
  XWindowId createWindow(int x, int y, int width, int height, Pixel color);

  // Destroys `window`, also another client's (what xdotool windowclose does).
  void destroyWindow(XWindowId window);

  // Changes a window's size from outside, as a window manager may.
  void resizeWindow(XWindowId window, int width, int height);

  // Asks `window` to close as a window manager does (WM_DELETE_WINDOW).
  void requestClose(XWindowId window);

  // Asks the window manager to close `window`, as a task bar or pager does
  // (_NET_CLOSE_WINDOW); the manager then asks the window's client.
  void askManagerToClose(XWindowId window);

  // The windows the window manager manages (_NET_CLIENT_LIST); empty
  // without a manager.
  std::vector<XWindowId> managedWindows();

  // The managed windows bottom first, as the manager last restacked them
  // (_NET_CLIENT_LIST_STACKING; xfwm4 writes it only once it restacks).
  std::vector<XWindowId> managedStacking();

  // The name of the window manager that has taken the screen
  // (_NET_SUPPORTING_WM_CHECK), or nothing before one has.
  std::optional<std::string> managerName();

  // The window that has the input focus.
  XWindowId focusedWindow();

  // Gives the root window a plain background of `color`, so that what a
  // window paints stands out from the bare screen.
  void fillRoot(Pixel color);

  // Shows part of the screen on a monitor of its own (RandR's monitors).
  void addMonitor(const std::string& name, Rect place, bool primary);

  // Waits until the server has handled every request of this connection.
  void sync();

 private:
  _XDisplay* display_;
};

}  // namespace rvz::test
