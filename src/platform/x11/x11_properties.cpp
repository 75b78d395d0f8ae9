#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <array>

namespace rvz {
namespace {

// The part of Motif's window-manager hints that says which decorations
// the window gets, as _MOTIF_WM_HINTS holds them.
struct MotifWmHints {
  unsigned long flags = 0;
  unsigned long functions = 0;
  unsigned long decorations = 0;
  long inputMode = 0;
  unsigned long status = 0;
};
constexpr unsigned long kMotifDecorationsGiven = 1UL << 1;

// A 32-bit property's items, each in a long as Xlib takes them.
void setCardinals(Display* display, ::Window window, Atom property, Atom type,
                  const std::vector<unsigned long>& items) {
  XChangeProperty(display, window, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),  // NOLINT: Xlib's format-32 type
                  static_cast<int>(items.size()));
}

}  // namespace

X11Atoms::X11Atoms(Display* display) {
  std::array<const char*, 12> names{"WM_PROTOCOLS",
                                    "WM_DELETE_WINDOW",
                                    "UTF8_STRING",
                                    "_NET_WM_NAME",
                                    "_NET_WM_ICON",
                                    "_NET_ACTIVE_WINDOW",
                                    "_MOTIF_WM_HINTS",
                                    "_NET_WM_WINDOW_TYPE",
                                    "_NET_WM_WINDOW_TYPE_NORMAL",
                                    "_NET_WM_WINDOW_TYPE_DIALOG",
                                    "_NET_WM_STATE",
                                    "_NET_WM_STATE_MODAL"};
  std::array<Atom, names.size()> atoms{};
  XInternAtoms(display, const_cast<char**>(names.data()),  // NOLINT: Xlib takes the names unconst
               static_cast<int>(names.size()), False, atoms.data());
  wmProtocols = atoms[0];
  wmDeleteWindow = atoms[1];
  utf8String = atoms[2];
  netWmName = atoms[3];
  netWmIcon = atoms[4];
  netActiveWindow = atoms[5];
  motifWmHints = atoms[6];
  netWmWindowType = atoms[7];
  netWmWindowTypeNormal = atoms[8];
  netWmWindowTypeDialog = atoms[9];
  netWmState = atoms[10];
  netWmStateModal = atoms[11];
}

void setTitle(Display* display, ::Window window, const X11Atoms& atoms, const std::string& title) {
  std::string text = title;
  char* list[] = {text.data()};
  XTextProperty property{};
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= Success) {
    XSetWMName(display, window, &property);
    XFree(property.value);
  }
  XChangeProperty(display, window, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),  // NOLINT: Xlib's byte type
                  static_cast<int>(title.size()));
}

void setTopLevelHints(Display* display, ::Window window, const X11Atoms& atoms, const Rect& place,
                      TopLevelRole role, ::Window group) {
  XSizeHints size{};
  size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
  size.x = place.x;
  size.y = place.y;
  size.width = size.min_width = size.max_width = place.width;
  size.height = size.min_height = size.max_height = place.height;
  XSetWMNormalHints(display, window, &size);

  XWMHints wm{};
  wm.flags = InputHint | StateHint | (group != None ? WindowGroupHint : 0);
  wm.input = True;
  wm.initial_state = NormalState;
  wm.window_group = group;
  XSetWMHints(display, window, &wm);

  // The desktop groups the program's windows by their class.
  std::string name = "ruvuzavizer";
  std::string className = "Ruvuzavizer";
  XClassHint classHint{name.data(), className.data()};
  XSetClassHint(display, window, &classHint);

  Atom protocols[] = {atoms.wmDeleteWindow};
  XSetWMProtocols(display, window, protocols, 1);

  switch (role) {
    case TopLevelRole::Borderless: {
      setCardinals(display, window, atoms.netWmWindowType, XA_ATOM, {atoms.netWmWindowTypeNormal});
      MotifWmHints motif;
      motif.flags = kMotifDecorationsGiven;
      setCardinals(display, window, atoms.motifWmHints, atoms.motifWmHints,
                   {motif.flags, motif.functions, motif.decorations,
                    static_cast<unsigned long>(motif.inputMode), motif.status});
      break;
    }
    case TopLevelRole::ModalDialog:
      setCardinals(display, window, atoms.netWmWindowType, XA_ATOM, {atoms.netWmWindowTypeDialog});
      setCardinals(display, window, atoms.netWmState, XA_ATOM, {atoms.netWmStateModal});
      break;
  }
}

void setIcons(Display* display, ::Window window, const X11Atoms& atoms, const std::vector<Image>& icons) {
  if (icons.empty()) return;
  // For each picture its width, its height and its pixels as opaque ARGB.
  std::vector<unsigned long> data;
  for (const Image& icon : icons) {
    data.push_back(static_cast<unsigned long>(icon.width()));
    data.push_back(static_cast<unsigned long>(icon.height()));
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) data.push_back(0xFF000000UL | icon.at(x, y));
    }
  }
  setCardinals(display, window, atoms.netWmIcon, XA_CARDINAL, data);
}

void askToActivate(Display* display, ::Window window, const X11Atoms& atoms) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atoms.netActiveWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // from an application
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
             &event);
}

void focusIfViewable(Display* display, ::Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
}

X11Cursor busyCursor(Display* display) { return X11Cursor(display, XCreateFontCursor(display, XC_watch)); }

X11Cursor invisibleCursor(Display* display, ::Window window) {
  constexpr int kSide = 32;
  const char bits[kSide * kSide / 8] = {};
  const X11Pixmap pixmap(display, XCreateBitmapFromData(display, window, bits, kSide, kSide));
  XColor black{};
  return X11Cursor(display, XCreatePixmapCursor(display, pixmap.get(), pixmap.get(), &black, &black, 10, 9));
}

}  // namespace rvz
