#pragma once

#include "pixels/image.h"
#include "x11_probe.h"

namespace rvz::test {

// The small screen of the playlist tests: the display window covers the
// top-left quarter of a 640 x 480 screen, and the plain pictures that the
// tests put in its playlist fill that quarter in red or blue.
inline constexpr int kSmallScreenWidth = 640;
inline constexpr int kSmallScreenHeight = 480;
inline constexpr int kWindowWidth = kSmallScreenWidth / 2;
inline constexpr int kWindowHeight = kSmallScreenHeight / 2;
inline constexpr Pixel kRed = rgb(255, 0, 0);
inline constexpr Pixel kBlue = rgb(0, 0, 255);

// The colour in the display window, away from its edges.
inline Pixel windowCentre(X11Probe& probe) {
  return probe.screenshot().at(kWindowWidth / 2, kWindowHeight / 2);
}

}  // namespace rvz::test
