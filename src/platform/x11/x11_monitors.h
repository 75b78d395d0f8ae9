#pragma once

#include <X11/Xlib.h>

#include "common/geometry.h"

namespace rvz {

// The monitor the desktop calls primary (else the first one) of those the
// X server shows its screen on (RandR 1.5), or the whole screen when it
// tells none.
Rect primaryMonitor(Display* display);

// Whether any monitor (or the screen, without monitors) shows part of
// `place`.
bool shownOnAMonitor(Display* display, const Rect& place);

}  // namespace rvz
