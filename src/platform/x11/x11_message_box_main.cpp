// ruvuzavizer-message-box CAPTION TEXT GROUP OWNER: the program's modal
// message box (the stop icon, the text, one OK button), shown in a process
// of its own so that the program's event loop goes on serving repaints and
// stop requests while the box is up; one of the window group whose leader
// is the X window GROUP, modal to the X window OWNER (to the whole group
// when that is the root window), centred on the primary monitor. Drawn with
// the splash's fonts, so it needs no X core fonts. Ends with 0 once the box
// is dismissed (OK, Enter, Space, Escape or the window's close), 1 when it
// cannot be shown, 2 on a wrong command line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/freetype/freetype_message_box_face.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_pixel_layout.h"
#include "platform/x11/x11_properties.h"
#include "platform/x11/x11_resources.h"

namespace {

// NOTE: a box destroyed from outside is destroyed once more by its owner,
// which the server refuses with BadWindow; Xlib's default handler would end
// the box with 1 after it was dismissed. Any other error still ends it.
XErrorHandler defaultXErrorHandler = nullptr;
int ignoreGoneWindow(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return defaultXErrorHandler(display, error);
}

bool inside(const rvz::Rect& area, int x, int y) {
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

bool dismissingKey(KeySym key) {
  return key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape;
}

// The face in the screen visual's pixels, ready to be put on the window.
class FaceImage {
 public:
  // Null image when the screen has no true-colour visual.
  FaceImage(Display* display, const rvz::Image& face) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != TrueColor) return;
    image_ = XCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                          nullptr, static_cast<unsigned>(face.width()), static_cast<unsigned>(face.height()),
                          32, 0);
    if (image_ == nullptr) return;
    memory_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                   static_cast<std::size_t>(face.height()));
    image_->data = memory_.data();
    const rvz::PixelLayout layout(*visual);
    for (int y = 0; y < face.height(); ++y) {
      for (int x = 0; x < face.width(); ++x) {
        XPutPixel(image_, x, y, layout(face.at(x, y)));
      }
    }
  }
  ~FaceImage() {
    if (image_ != nullptr) {
      // The pixel memory is ours, not Xlib's to free.
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }
  FaceImage(const FaceImage&) = delete;
  FaceImage& operator=(const FaceImage&) = delete;

  XImage* get() const { return image_; }

 private:
  XImage* image_ = nullptr;
  std::vector<char> memory_;
};

// Xlib's own allocations, freed with their owner.
struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};

// Whether the input focus now lies in a window of `group`, or in a frame
// around one.
bool focusWentToTheGroup(Display* display, ::Window group) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  // The client window inside a frame is the frame's child that has WM_HINTS.
  std::vector<::Window> candidates{focus};
  ::Window root = None;
  ::Window parent = None;
  ::Window* listed = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, focus, &root, &parent, &listed, &count) != 0) {
    const std::unique_ptr<::Window, XFreeDeleter> children(listed);
    if (children) candidates.insert(candidates.end(), children.get(), children.get() + count);
  }
  return std::any_of(candidates.begin(), candidates.end(), [&](::Window candidate) {
    const std::unique_ptr<XWMHints, XFreeDeleter> hints(XGetWMHints(display, candidate));
    return hints && (hints->flags & WindowGroupHint) != 0 && hints->window_group == group;
  });
}

// The box's group leader and the window it belongs to.
struct Ties {
  ::Window group = None;
  ::Window owner = None;
};

// Shows the box until it is dismissed; false when it cannot be shown.
bool showUntilDismissed(Display* display, const char* caption, const char* text, const Ties& ties) {
  const rvz::Rect monitor = rvz::primaryMonitor(display);
  rvz::FreetypeTextRenderer renderer;
  const rvz::MessageBoxFace face = rvz::drawMessageBoxFace(text, renderer, {monitor.width, monitor.height});
  const FaceImage image(display, face.pixels);
  if (image.get() == nullptr) {
    std::fputs("ruvuzavizer-message-box: the X display has no true-colour visual\n", stderr);
    return false;
  }
  const int screen = DefaultScreen(display);
  const rvz::Rect place{monitor.x + (monitor.width - face.pixels.width()) / 2,
                        monitor.y + (monitor.height - face.pixels.height()) / 2, face.pixels.width(),
                        face.pixels.height()};
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          StructureNotifyMask | FocusChangeMask;
  const rvz::X11WindowHandle window(
      display,
      XCreateWindow(display, RootWindow(display, screen), place.x, place.y,
                    static_cast<unsigned>(place.width), static_cast<unsigned>(place.height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes));
  const rvz::X11Atoms atoms(display);
  rvz::setTitle(display, window.get(), atoms, caption);
  rvz::setTopLevelHints(display, window.get(), atoms, place, rvz::TopLevelRole::ModalDialog, ties.group);
  XSetTransientForHint(display, window.get(), ties.owner);
  const rvz::X11Gc gc(display, XCreateGC(display, window.get(), 0, nullptr));
  XMapRaised(display, window.get());
  rvz::askToActivate(display, window.get(), atoms);

  bool pressed = false;
  // Dismissed as the key comes up, once the one who pressed it is done
  // with it.
  KeySym keyDown = NoSymbol;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) {
          XPutImage(display, window.get(), gc.get(), image.get(), 0, 0, 0, 0,
                    static_cast<unsigned>(face.pixels.width()), static_cast<unsigned>(face.pixels.height()));
        }
        break;
      case MapNotify:
        rvz::focusIfViewable(display, window.get());
        break;
      case FocusOut:
        // Some managers (mutter) keep a box modal to a whole group above
        // it but hand the focus to the window of the group that was
        // clicked: the box takes it back, as the program waits for it.
        if (event.xfocus.mode == NotifyNormal && focusWentToTheGroup(display, ties.group)) {
          rvz::focusIfViewable(display, window.get());
        }
        break;
      case ClientMessage:
        if (event.xclient.message_type == atoms.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms.wmDeleteWindow) {
          return true;
        }
        break;
      case DestroyNotify:
        return true;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        keyDown = dismissingKey(key) ? key : NoSymbol;
        break;
      }
      case KeyRelease:
        if (keyDown != NoSymbol && XLookupKeysym(&event.xkey, 0) == keyDown) return true;
        break;
      case ButtonPress:
        pressed = event.xbutton.button == Button1 && inside(face.okButton, event.xbutton.x, event.xbutton.y);
        break;
      case ButtonRelease:
        if (pressed && event.xbutton.button == Button1 &&
            inside(face.okButton, event.xbutton.x, event.xbutton.y)) {
          return true;
        }
        pressed = false;
        break;
      default:
        break;
    }
  }
}

// An X window named on the command line by its number.
std::optional<::Window> windowArgument(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return std::nullopt;
  return static_cast<::Window>(id);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<::Window> group = argc == 5 ? windowArgument(argv[3]) : std::nullopt;
  const std::optional<::Window> owner = argc == 5 ? windowArgument(argv[4]) : std::nullopt;
  if (!group || !owner) {
    std::fputs("usage: ruvuzavizer-message-box CAPTION TEXT GROUP OWNER\n", stderr);
    return 2;
  }
  // A box whose program has gone has nobody to report to.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  defaultXErrorHandler = XSetErrorHandler(ignoreGoneWindow);
  const rvz::X11Display display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("ruvuzavizer-message-box: cannot open the X display\n", stderr);
    return 1;
  }
  return showUntilDismissed(display.get(), argv[1], argv[2], {*group, *owner}) ? 0 : 1;
}
