// Wires the Linux platform to the program; nothing else constructs a backend.
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common/failures.h"
#include "decoders/file_picture_loader.h"
#include "platform/curl/curl_http_transfer.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/posix/posix_event_loop.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_picture_file.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/stderr_journal.h"
#include "platform/wayland/wayland_window_system.h"
#include "platform/x11/x11_window_system.h"
#include "startup/startup.h"

namespace {

// The value of the environment variable `name`, empty when it is unset.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The window system the session offers: a Wayland compositor with a layer
// shell, where the program places its windows itself; else the X display
// (XWayland among them), with a journal line saying why when the session
// is a Wayland one.
std::unique_ptr<rvz::WindowSystem> openWindowSystem(rvz::PosixEventLoop& loop, rvz::Journal& journal,
                                                    std::function<void()>& activate) {
  const std::string wayland = environment("WAYLAND_DISPLAY");
  const std::string x = environment("DISPLAY");
  std::string whyNotWayland;
  if (!wayland.empty()) {
    try {
      auto windows = std::make_unique<rvz::WaylandWindowSystem>(loop, rvz::kApplicationTitle);
      activate = [shown = windows.get()] { shown->activate(); };
      return windows;
    } catch (const rvz::DisplayUnavailable& failure) {
      if (x.empty()) throw;
      whyNotWayland = failure.what();
    }
  }
  if (x.empty() && wayland.empty()) {
    throw rvz::DisplayUnavailable("no display to show on: neither WAYLAND_DISPLAY nor DISPLAY is set");
  }
  auto windows = std::make_unique<rvz::X11WindowSystem>(loop, rvz::kApplicationTitle);
  if (!whyNotWayland.empty()) {
    journal.writeLine(rvz::Journal::Priority::Info, "showing on the X display " + x + ": " + whyNotWayland);
  }
  activate = [shown = windows.get()] { shown->activate(); };
  return windows;
}

}  // namespace

int main(int argc, char** argv) {
  // A fixed threshold: every picture-sized buffer gets pages of its own and
  // gives them back when it goes. glibc would otherwise raise the threshold
  // past the size of the first frame freed and keep later ones in the heap,
  // where a freed frame still counts as resident.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  rvz::StderrJournal journal;
  try {
    // The loop first: it takes over the termination signals before anything
    // else, and it outlives the activation socket it watches.
    rvz::PosixEventLoop loop;
    rvz::PosixProcess process(argc, argv);
    std::function<void()> activate;
    const auto windows = openWindowSystem(loop, journal, activate);
    process.onActivate(loop, activate);
    process.keepAliveFrom(loop);
    rvz::CurlHttpTransfer http(loop, loop);
    rvz::PosixFileSystem files;
    rvz::FilePictureLoader pictures(rvz::openPosixPictureFile);
    rvz::FreetypeTextRenderer text;
    rvz::Platform platform{*windows, loop, http, process, files, pictures, text, journal};
    rvz::Startup startup(platform);
    return startup.run();
  } catch (const rvz::Failure& failure) {
    // No window system to report through.
    journal.writeLine(rvz::Journal::Priority::Error, failure.what());
    return 1;
  }
}
