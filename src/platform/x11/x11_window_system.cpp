#include "platform/x11/x11_window_system.h"

#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/failures.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_pixel_layout.h"
#include "platform/x11/x11_window.h"

namespace rvz {
namespace {

// How long a window manager may take to map a window before it is asked
// again.
constexpr Milliseconds kMapRequestRepeat{1000};

X11Display openDisplay() {
  X11Display display(XOpenDisplay(nullptr));
  if (display) return display;
  const char* name = std::getenv("DISPLAY");
  throw DisplayUnavailable(name != nullptr && name[0] != '\0'
                               ? std::string("cannot open the X display \"") + name + "\""
                               : std::string("cannot open the X display (DISPLAY is not set)"));
}

// Xlib reports errors to one handler for the whole process, with no room
// for a context of ours: this is the window system it reports to.
X11WindowSystem* xErrorsGoTo = nullptr;
XErrorHandler previousXErrorHandler = nullptr;

// A window destroyed from outside leaves every later request on it failing
// with BadWindow or BadDrawable, for which Xlib's default handler ends the
// process at once; the program ends as one closed from outside instead.
int onXError(Display* display, XErrorEvent* error) {
  const bool onAGoneWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (onAGoneWindow && xErrorsGoTo != nullptr && xErrorsGoTo->windowGone(error->resourceid)) return 0;
  return previousXErrorHandler != nullptr ? previousXErrorHandler(display, error) : 0;
}

// What closeWaiting looks for, as the queue's predicate sees it.
struct CloseSearch {
  Atom wmProtocols;
  Atom wmDeleteWindow;
  const std::vector<::Window>* open;
  bool found = false;
};

}  // namespace

// Sends the process's X errors to this window system for as long as it
// lives, and back to the handler before it afterwards.
class X11WindowSystem::ErrorRoute {
 public:
  explicit ErrorRoute(X11WindowSystem* system) {
    previousXErrorHandler = XSetErrorHandler(onXError);
    xErrorsGoTo = system;
  }
  ~ErrorRoute() {
    xErrorsGoTo = nullptr;
    XSetErrorHandler(previousXErrorHandler);
  }
  ErrorRoute(const ErrorRoute&) = delete;
  ErrorRoute& operator=(const ErrorRoute&) = delete;
};

X11WindowSystem::X11WindowSystem(PosixEventLoop& loop, std::string applicationTitle,
                                 std::string messageBoxProgram)
    : loop_(loop),
      applicationTitle_(std::move(applicationTitle)),
      messageBoxProgram_(std::move(messageBoxProgram)),
      connection_(std::make_unique<X11Connection>(openDisplay())),
      errors_(std::make_unique<ErrorRoute>(this)) {
  Display* display = connection_->display.get();
  int eventBase = 0;
  int errorBase = 0;
  if (XScreenSaverQueryExtension(display, &eventBase, &errorBase) != 0) XScreenSaverSuspend(display, True);
  connectionWatch_ = loop_.watchConnection(
      ConnectionNumber(display), [this] { dispatch(); }, [this] { return closeWaiting(); });
}

X11WindowSystem::~X11WindowSystem() = default;

Rect X11WindowSystem::primaryScreen() const {
  // One X screen may span several monitors: the primary screen is the
  // primary monitor.
  return primaryMonitor(connection_->display.get());
}

Pixel X11WindowSystem::systemColour(SystemColour colour) const {
  // X11 has no colour scheme of its own.
  return standardSchemeColour(colour);
}

unsigned long X11WindowSystem::pixelValue(Pixel colour) const {
  return PixelLayout(*DefaultVisual(connection_->display.get(), DefaultScreen(connection_->display.get())))(
      colour);
}

std::unique_ptr<Window> X11WindowSystem::showWindow(const WindowSpec& spec) {
  auto window = std::make_unique<X11Window>(*this, spec);
  open_.push_back(window.get());
  // The other windows are repainted meanwhile and a stop still ends the
  // wait, but no timer ticks while a window is half made.
  // NOTE: a window manager that is still starting, as one may be when the
  // session starts the program, can drop a map request (openbox): it is
  // asked again until the window is mapped.
  const auto shown = [&] { return window->mapped() || loop_.stopRequested(); };
  while (!shown()) {
    window->map();
    loop_.waitWithoutTicks(shown, loop_.now() + kMapRequestRepeat);
  }
  window->paintMapped();
  return window;
}

void X11WindowSystem::messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) {
  // The box joins our windows' group and belongs to the one window a
  // manager manages, or to the whole group when there are more: managers
  // keep it in front of what it belongs to, but some (mutter) hand it the
  // focus of a click only on a window it belongs to alone, and a click on
  // another than that window would bring that one over it.
  std::vector<X11Window*> managed;
  std::copy_if(open_.begin(), open_.end(), std::back_inserter(managed),
               [](X11Window* w) { return w->managed(); });
  const ::Window owner =
      managed.size() == 1 ? managed.front()->xWindow() : DefaultRootWindow(connection_->display.get());
  runMessageBoxProcess(loop_, messageBoxProgram_, applicationTitle_, text, closeAfter,
                       {std::to_string(connection_->groupLeader.get()), std::to_string(owner)});
}

void X11WindowSystem::activate() {
  if (!open_.empty()) open_.back()->raise();
}

void X11WindowSystem::forget(X11Window* window) { std::erase(open_, window); }

bool X11WindowSystem::isOpen(unsigned long xWindow) const {
  return std::any_of(open_.begin(), open_.end(), [xWindow](X11Window* w) { return w->xWindow() == xWindow; });
}

bool X11WindowSystem::windowGone(unsigned long xWindow) {
  if (std::find(created_.begin(), created_.end(), xWindow) == created_.end()) return false;
  if (isOpen(xWindow)) loop_.requestQuit();
  return true;
}

bool X11WindowSystem::closeWaiting() const {
  std::vector<::Window> open;
  for (X11Window* window : open_) open.push_back(window->xWindow());
  CloseSearch search{connection_->atoms.wmProtocols, connection_->atoms.wmDeleteWindow, &open};
  // Each queued event is looked at and left where it is: the predicate
  // never accepts one, and it may call no Xlib function.
  const auto look = [](Display* /*display*/, XEvent* event, XPointer context) -> Bool {
    auto& wanted = *reinterpret_cast<CloseSearch*>(context);  // NOLINT: Xlib's context pointer
    const bool close = event->type == ClientMessage && event->xclient.message_type == wanted.wmProtocols &&
                       static_cast<Atom>(event->xclient.data.l[0]) == wanted.wmDeleteWindow;
    const bool gone = event->type == DestroyNotify &&
                      std::find(wanted.open->begin(), wanted.open->end(), event->xdestroywindow.window) !=
                          wanted.open->end();
    wanted.found = wanted.found || close || gone;
    return False;
  };
  XEvent unused;
  XCheckIfEvent(connection_->display.get(), &unused, look,
                reinterpret_cast<XPointer>(&search));  // NOLINT: Xlib's context
  return search.found;
}

void X11WindowSystem::dispatch() {
  Display* display = connection_->display.get();
  const X11Atoms& atoms = connection_->atoms;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        // The last of a run of exposes repaints the whole window once.
        if (event.xexpose.count == 0) {
          for (X11Window* window : open_) {
            if (window->xWindow() == event.xexpose.window) window->repaint();
          }
        }
        break;
      case ClientMessage:
        if (event.xclient.message_type == atoms.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms.wmDeleteWindow) {
          loop_.requestQuit();
        }
        break;
      case MapNotify:
        for (X11Window* window : open_) {
          if (window->xWindow() == event.xmap.window) window->noteMapped();
        }
        break;
      case DestroyNotify:
        windowGone(event.xdestroywindow.window);
        break;
      default:
        break;
    }
  }
  XFlush(display);
}

}  // namespace rvz
