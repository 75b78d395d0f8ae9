#pragma once

#include <X11/Xlib.h>

#include "platform/x11/x11_properties.h"
#include "platform/x11/x11_resources.h"

namespace rvz {

// The connection to the X server, the atoms of its windows' properties and
// the leader of the group our windows and message boxes belong to.
struct X11Connection {
  explicit X11Connection(X11Display opened)
      : display(std::move(opened)),
        atoms(display.get()),
        // Never mapped: it only names the group, which outlives each window.
        groupLeader(display.get(), XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0,
                                                       1, 1, 0, 0, 0)) {}

  X11Display display;
  X11Atoms atoms;
  X11WindowHandle groupLeader;
};

}  // namespace rvz
