#pragma once

#include <X11/Xlib.h>

#include "platform/x11/x11_properties.h"
#include "platform/x11/x11_resources.h"

namespace rvz {

// The connection to the X server and the atoms of its windows' properties.
struct X11Connection {
  explicit X11Connection(X11Display opened) : display(std::move(opened)), atoms(display.get()) {}

  X11Display display;
  X11Atoms atoms;
};

}  // namespace rvz
