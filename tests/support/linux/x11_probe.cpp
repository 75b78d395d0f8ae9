#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <stdexcept>

#include "wait_for.h"

namespace rvz::test {
namespace {

// Lets unique_ptr release memory that Xlib allocated, on early returns as well.
struct XFreeDeleter {
  void operator()(void* data) const {
    if (data != nullptr) XFree(data);
  }
};

std::optional<std::string> nameOf(Display* display, Window window) {
  char* name = nullptr;
  // XFetchName reads the older WM_NAME property; a window that sets only _NET_WM_NAME is handled
  // below.
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    std::unique_ptr<char, XFreeDeleter> owned(name);
    return std::string(name);
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // The length counts 32-bit units, so 1024 allows up to 4096 bytes of title.
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    return std::string(reinterpret_cast<const char*>(data), count);
  }
  return std::nullopt;
}

// The children come bottom first in stacking order. A failed query and a window without children
// both give an empty list.
std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    result.assign(children, children + count);
  }
  return result;
}

bool isMapped(Display* display, Window window) {
  XWindowAttributes attributes;
  // IsViewable requires the ancestors to be mapped too, not just the window itself.
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Depth first below `window`; a window vanishing meanwhile just gives no match.
std::optional<Window> search(Display* display, Window window, const std::string& title, bool mappedOnly) {
  for (const Window child : childrenOf(display, window)) {
    // A window without a title gives nullopt, which equals no string.
    if (nameOf(display, child) == title && (!mappedOnly || isMapped(display, child))) return child;
    if (auto found = search(display, child, title, mappedOnly)) return found;
  }
  return std::nullopt;
}

// Errors about windows that vanish between two requests are expected here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A property of `window` that lists windows, empty when it is not set.
std::vector<XWindowId> windowList(Display* display, Window window, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<XWindowId> windows;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    // Format-32 items come as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    if (format == 32) windows.assign(items, items + count);
  }
  return windows;
}

}  // namespace

X11Probe::X11Probe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open X display " + display);
  // Xlib's default handler ends the process on an error. The handler is set for the whole process,
  // so it also covers other connections made in it.
  XSetErrorHandler(ignoreErrors);
}

X11Probe::~X11Probe() { XCloseDisplay(display_); }

std::optional<XWindowId> X11Probe::findWindow(const std::string& title) {
  return search(display_, DefaultRootWindow(display_), title, true);
}

std::optional<XWindowId> X11Probe::waitForWindow(const std::string& title,
                                                 std::chrono::milliseconds timeout) {
  std::optional<XWindowId> found;
  // The condition stores each result, so `found` stays empty if the time runs out.
  waitFor([&] { return (found = findWindow(title)).has_value(); }, timeout);
  return found;
}

bool X11Probe::windowExists(const std::string& title) {
  return search(display_, DefaultRootWindow(display_), title, false).has_value();
}

WindowGeometry X11Probe::geometry(XWindowId window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) throw std::runtime_error("window is gone");
  int x = 0;
  int y = 0;
  Window child = 0;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame; translating the window's origin gives its place on the screen.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

Image X11Probe::screenshot() {
  const Window root = DefaultRootWindow(display_);
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, root, &attributes);
  struct ImageDeleter {
    // XDestroyImage also releases the pixel data that belongs to the image.
    void operator()(XImage* image) const { XDestroyImage(image); }
  };
  std::unique_ptr<XImage, ImageDeleter> image(
      XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) throw std::runtime_error("XGetImage of the root window failed");
  Image result(attributes.width, attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      // Keeps the low 24 bits, so that whatever a 32-bit pixel holds in its top byte cannot spoil
      // a comparison of colours.
      result.set(x, y, static_cast<Pixel>(XGetPixel(image.get(), x, y) & 0xFFFFFFu));
    }
  }
  return result;
}

std::vector<XWindowId> X11Probe::stackingOrder() {
  // Holds only direct children of the root; a window inside a frame has to be passed through
  // topLevelOf before it is looked up here.
  const auto children = childrenOf(display_, DefaultRootWindow(display_));
  return {children.begin(), children.end()};
}

// Climbs from parent to parent until the next one is the root. If the window vanishes on the way,
// the last one reached is returned.
XWindowId X11Probe::topLevelOf(XWindowId window) {
  const Window root = DefaultRootWindow(display_);
  for (;;) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) == 0) return window;
    // The list of children is not used, but XQueryTree allocates it and it has to be freed on each
    // round.
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

void X11Probe::warpPointer(int x, int y) {
  // With the root as destination, x and y are screen coordinates, not a distance from the
  // pointer's present place.
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  sync();
}

std::vector<std::uint32_t> X11Probe::cursorPixels() { return cursor().pixels; }

PointerImage X11Probe::cursor() {
  std::unique_ptr<XFixesCursorImage, XFreeDeleter> image(XFixesGetCursorImage(display_));
  if (!image) throw std::runtime_error("XFixesGetCursorImage failed");
  PointerImage shape{image->width, image->height, image->xhot, image->yhot, {}};
  // Widened first, since the product of two 16-bit sizes may not fit an int.
  const std::size_t count = std::size_t{image->width} * image->height;
  // XFixes stores each 32-bit pixel in an unsigned long, which has 64 bits on 64-bit Linux, so
  // they are narrowed one by one.
  for (std::size_t i = 0; i < count; ++i)
    shape.pixels.push_back(static_cast<std::uint32_t>(image->pixels[i]));
  return shape;
}

XWindowId X11Probe::createWindow(int x, int y, int width, int height, Pixel color) {
  const Window window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, color);
  XMapRaised(display_, window);
  sync();
  return window;
}

void X11Probe::destroyWindow(XWindowId window) {
  XDestroyWindow(display_, window);
  sync();
}

void X11Probe::resizeWindow(XWindowId window, int width, int height) {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  sync();
}

// Asks the window to close as a window manager would; whether it does is up to the program. The
// sync covers the sending only, so the caller still has to wait for the window to go.
void X11Probe::requestClose(XWindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  sync();
}

void X11Probe::askManagerToClose(XWindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureNotifyMask | SubstructureRedirectMask,
             &event);
  sync();
}

std::vector<XWindowId> X11Probe::managedWindows() {
  return windowList(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST");
}

std::vector<XWindowId> X11Probe::managedStacking() {
  return windowList(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING");
}

std::optional<std::string> X11Probe::managerName() {
  const auto check = windowList(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty()) return std::nullopt;
  return nameOf(display_, check.front());
}

XWindowId X11Probe::focusedWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // The result may be None or PointerRoot, which are not real windows.
  return focus;
}

void X11Probe::addMonitor(const std::string& name, Rect place, bool primary) {
  // Zeroed, so the monitor is tied to no output. A place 1920 pixels wide is given as 480 mm.
  XRRMonitorInfo monitor{};
  monitor.name = XInternAtom(display_, name.c_str(), False);
  monitor.primary = primary ? True : False;
  monitor.x = place.x;
  monitor.y = place.y;
  monitor.width = place.width;
  monitor.height = place.height;
  // A quarter of a millimetre to the pixel.
  monitor.mwidth = place.width / 4;
  monitor.mheight = place.height / 4;
  XRRSetMonitor(display_, DefaultRootWindow(display_), &monitor);
  XSync(display_, False);
}

void X11Probe::fillRoot(Pixel color) {
  const Window root = DefaultRootWindow(display_);
  XSetWindowBackground(display_, root, color);
  // Setting the background does not repaint anything; clearing the window makes the new colour
  // show.
  XClearWindow(display_, root);
  sync();
}

// Sends what is queued and waits until the server has handled it; False keeps events that have
// already arrived.
void X11Probe::sync() { XSync(display_, False); }

}  // namespace rvz::test
