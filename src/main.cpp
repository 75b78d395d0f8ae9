// Wires the real platform to the program; nothing else constructs a backend.
#include <iostream>

#include "common/failures.h"
#include "platform/curl_transfer.h"
#include "platform/linux_process.h"
#include "platform/posix_event_loop.h"
#include "platform/sdl_window_system.h"
#include "startup/general.h"

int main(int argc, char** argv) {
  try {
    // The loop first: it takes over the signals before the instance lock
    // makes this process reachable by a second start.
    rvz::PosixEventLoop loop;
    rvz::LinuxProcess process(argc, argv);
    rvz::SdlWindowSystem windows(loop, rvz::kApplicationTitle);
    loop.onActivate([&windows] { windows.activate(); });
    rvz::CurlTransfer http(loop);
    rvz::Platform platform{windows, loop, http, process};
    rvz::General general(platform);
    return general.run();
  } catch (const rvz::Failure& failure) {
    // No window system to report through.
    std::cerr << "ruvuzavizer: " << failure.what() << '\n';
    return 1;
  }
}
