#include "platform/x11/x11_monitors.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace rvz {
namespace {

// The monitors as RandR hands them out, freed with their owner.
struct MonitorsDeleter {
  void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

struct Monitor {
  Rect place;
  bool primary = false;
};

std::vector<Monitor> randrMonitors(Display* display) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase) == 0 ||
      XRRQueryVersion(display, &major, &minor) == 0 || major * 100 + minor < 105) {
    return {};
  }
  int count = 0;
  const std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> listed(
      XRRGetMonitors(display, DefaultRootWindow(display), True, &count));
  std::vector<Monitor> found;
  for (int i = 0; listed && i < count; ++i) {
    const XRRMonitorInfo& monitor = listed.get()[i];
    found.push_back({{monitor.x, monitor.y, monitor.width, monitor.height}, monitor.primary != 0});
  }
  return found;
}

Rect wholeScreen(Display* display) {
  const int screen = DefaultScreen(display);
  return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

Rect primaryMonitor(Display* display) {
  const std::vector<Monitor> found = randrMonitors(display);
  if (found.empty()) return wholeScreen(display);
  const auto primary = std::find_if(found.begin(), found.end(), [](const Monitor& m) { return m.primary; });
  return primary != found.end() ? primary->place : found.front().place;
}

bool shownOnAMonitor(Display* display, const Rect& place) {
  const std::vector<Monitor> found = randrMonitors(display);
  if (found.empty()) return overlap(wholeScreen(display), place);
  return std::any_of(found.begin(), found.end(), [&](const Monitor& m) { return overlap(m.place, place); });
}

}  // namespace rvz
