#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "common/geometry.h"
#include "pixels/image.h"
#include "platform/x11/x11_resources.h"

namespace rvz {

// The atoms our windows' properties and messages are named by.
struct X11Atoms {
  explicit X11Atoms(Display* display);

  Atom wmProtocols = None;
  Atom wmDeleteWindow = None;
  Atom utf8String = None;
  Atom netWmName = None;
  Atom netWmIcon = None;
  Atom netActiveWindow = None;
  Atom motifWmHints = None;
  Atom netWmWindowType = None;
  Atom netWmWindowTypeNormal = None;
  Atom netWmWindowTypeDialog = None;
  Atom netWmState = None;
  Atom netWmStateModal = None;
};

enum class TopLevelRole {
  // An ordinary window without a frame or a title bar.
  Borderless,
  // A dialog with the window manager's frame, modal to the window it is
  // transient for (WM_TRANSIENT_FOR), or to its group when that is the
  // root.
  ModalDialog,
};

// The title as window managers read it: WM_NAME in the ICCCM's encodings
// and _NET_WM_NAME in UTF-8.
void setTitle(Display* display, ::Window window, const X11Atoms& atoms, const std::string& title);

// The program's window class (WM_CLASS); at `place`, placed there by the
// program, and of a fixed size (WM_NORMAL_HINTS); one of the window group
// led by `group` unless None (WM_HINTS); closed by the window manager
// through a message rather than by killing the connection
// (WM_DELETE_WINDOW); its type, frame and modality as `role` says
// (_NET_WM_WINDOW_TYPE, _MOTIF_WM_HINTS, _NET_WM_STATE).
void setTopLevelHints(Display* display, ::Window window, const X11Atoms& atoms, const Rect& place,
                      TopLevelRole role, ::Window group);

// _NET_WM_ICON: the pictures the desktop picks an icon from.
void setIcons(Display* display, ::Window window, const X11Atoms& atoms, const std::vector<Image>& icons);

// Asks a window manager to bring `window` to the front and give it the
// focus (_NET_ACTIVE_WINDOW); without one the raise alone does it.
void askToActivate(Display* display, ::Window window, const X11Atoms& atoms);

// Gives `window` the input focus if it is viewable: the server refuses
// the focus to one that is not (under a window manager that has not yet
// mapped its frame), with an error that would end the process.
void focusIfViewable(Display* display, ::Window window);

// The X server's busy pointer (the core cursor font's watch).
X11Cursor busyCursor(Display* display);

// A 32 x 32 pointer with every pixel transparent, hot spot at (10, 9).
X11Cursor invisibleCursor(Display* display, ::Window window);

}  // namespace rvz
